// Runs a job over index ranges on a few threads; the caller's thread takes a share too.
#pragma once

#include <cstddef>
#include <functional>

namespace dirtwin::platform {

// Splits [0, count) into at most WorkerCount(count, min_chunk) contiguous ranges of at least
// min_chunk items and runs job(begin, end, range) for each, on threads kept for the purpose and
// the caller's; returns when all are done. Range 0 runs on the caller's thread. The ranges may
// run one after another: a job must not wait for another range's.
void ParallelRanges(size_t count, size_t min_chunk,
                    const std::function<void(size_t begin, size_t end, size_t worker)>& job);

// The most workers ParallelRanges ever uses.
size_t MaxWorkers();

// The number of workers ParallelRanges uses for count items.
size_t WorkerCount(size_t count, size_t min_chunk);

}  // namespace dirtwin::platform
