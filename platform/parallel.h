// Runs a job over index ranges on a few threads; the caller's thread takes a share too.
#pragma once

#include <cstddef>
#include <functional>

namespace dirtwin::platform {

// Splits [0, count) into at most `threads` contiguous ranges of at least min_chunk items and
// runs job(begin, end, worker) for each; returns when all are done. Worker 0 is the caller.
void ParallelRanges(size_t count, size_t min_chunk,
                    const std::function<void(size_t begin, size_t end, size_t worker)>& job);

// The most workers ParallelRanges ever uses.
size_t MaxWorkers();

// The number of workers ParallelRanges uses for count items.
size_t WorkerCount(size_t count, size_t min_chunk);

}  // namespace dirtwin::platform
