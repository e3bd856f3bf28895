#include "core/file_entry.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/dos_time.h"

namespace dirtwin::core {
namespace {

void AppendTwoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::string DateText(uint32_t stamp, const platform::LocaleSeparators& separators) {
  std::string out;
  AppendDateText(out, stamp, separators);
  return out;
}

void AppendDateText(std::string& out, uint32_t stamp,
                    const platform::LocaleSeparators& separators) {
  platform::DosFields f = platform::UnpackDosDateTime(stamp);
  out.push_back(' ');
  AppendTwoDigits(out, f.month);
  out += separators.date;
  AppendTwoDigits(out, f.day);
  out += separators.date;
  AppendTwoDigits(out, f.year / 100);
  AppendTwoDigits(out, f.year % 100);
  out.push_back(' ');
  int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
  AppendTwoDigits(out, hour12);
  out += separators.time;
  AppendTwoDigits(out, f.minute);
  out.push_back(f.hour < 12 ? 'a' : 'p');
}

std::string SizeText(uint64_t size, const platform::LocaleSeparators& separators) {
  std::string out;
  AppendSizeText(out, size, separators);
  return out;
}

void AppendSizeText(std::string& out, uint64_t size, const platform::LocaleSeparators& separators) {
  char digits[24];
  int count = 0;
  for (; size > 0; size /= 10) digits[count++] = static_cast<char>('0' + size % 10);
  for (int i = count - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (i > 0 && i % 3 == 0) out += separators.thousands;
  }
}

std::string DetailLine(const FileEntry& entry, const platform::LocaleSeparators& separators) {
  std::string out;
  AppendDetailLine(out, entry, separators);
  return out;
}

void AppendDetailLine(std::string& out, const FileEntry& entry,
                      const platform::LocaleSeparators& separators) {
  AppendDateText(out, entry.stamp, separators);
  out.append(" (");
  AppendSizeText(out, entry.size(), separators);
  out.append(" bytes)");
}

std::string DetailLine(const FileEntry& entry) {
  return DetailLine(entry, platform::CurrentSeparators());
}

namespace {

// The first eight bytes of a sort key as a big-endian number, zeros after its end: comparing
// two prefixes orders as comparing the keys' first eight bytes does.
// Of a key in two pieces, the folder's and the entry's own.
uint64_t KeyPrefix(std::string_view first, std::string_view second) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) {
    const size_t j = i - first.size();
    const unsigned byte = i < first.size()    ? static_cast<unsigned char>(first[i])
                          : j < second.size() ? static_cast<unsigned char>(second[j])
                                              : 0u;
    prefix = (prefix << 8) | byte;
  }
  return prefix;
}

// Writes the facts field after field, so no padding takes room in every entry.
void PackFacts(const FileFacts& f, char* out) {
  const platform::FileIdentity& id = f.identity;
  for (auto [field, size] : {std::pair<const void*, size_t>{&id.device, 8},
                             {&id.inode, 8},
                             {&id.size, 8},
                             {&id.mtime_sec, 8},
                             {&id.mtime_nsec, 4},
                             {&f.attributes, 4}}) {
    std::memcpy(out, field, size);
    out += size;
  }
}

}  // namespace

FileFacts FileEntry::facts() const {
  const char* in = data + name_size + OwnKeySize();
  FileFacts f;
  platform::FileIdentity& id = f.identity;
  for (auto [field, size] : {std::pair<void*, size_t>{&id.device, 8},
                             {&id.inode, 8},
                             {&id.size, 8},
                             {&id.mtime_sec, 8},
                             {&id.mtime_nsec, 4},
                             {&f.attributes, 4}}) {
    std::memcpy(field, in, size);
    in += size;
  }
  return f;
}

std::optional<platform::ContentHash> FileEntry::content_hash() const {
  if ((attributes() & kAttrContentHash) == 0) return std::nullopt;
  platform::ContentHash hash;
  const char* in = data + name_size + OwnKeySize() + kPackedFactsSize;
  std::memcpy(&hash.high, in, 8);
  std::memcpy(&hash.low, in + 8, 8);
  return hash;
}

namespace {

constexpr size_t kHashSize = 16;
constexpr size_t kFolderKeyRefSize = sizeof(const char*) + sizeof(uint32_t);

}  // namespace

std::string_view FileEntry::folder_key() const {
  if (!HasFolderKey()) return {};
  const char* in = data + name_size + OwnKeySize() + kPackedFactsSize +
                   ((attributes() & kAttrContentHash) ? kHashSize : 0);
  const char* at = nullptr;
  uint32_t size = 0;
  std::memcpy(&at, in, sizeof at);
  std::memcpy(&size, in + sizeof at, sizeof size);
  return {at, size};
}

char* TextStore::Room(size_t size) {
  constexpr size_t kBlock = 256 * 1024;
  if (size > left_) {
    const size_t block = std::max(size, kBlock);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    next_ = blocks_.back().get();
    left_ = block;
  }
  char* at = next_;
  next_ += size;
  left_ -= size;
  return at;
}

std::string_view TextStore::Keep(std::string_view bytes) {
  char* at = Room(bytes.size());
  std::copy(bytes.begin(), bytes.end(), at);
  return {at, bytes.size()};
}

bool TextStore::Store(std::string_view name, std::string_view key, uint32_t stamp,
                      const FileFacts& facts, FileEntry& entry, const platform::ContentHash* hash,
                      std::string_view folder_key) {
  constexpr size_t kLimit = UINT16_MAX;
  if (name.size() > kLimit || key.size() >= FileEntry::kSharedKeyBit ||
      folder_key.size() > UINT32_MAX) {
    return false;
  }
  const bool shared = !folder_key.empty();
  const size_t size = name.size() + key.size() + kPackedFactsSize + (hash ? kHashSize : 0) +
                      (shared ? kFolderKeyRefSize : 0);
  char* at = Room(size);
  std::copy(name.begin(), name.end(), at);
  std::copy(key.begin(), key.end(), at + name.size());
  char* facts_at = at + name.size() + key.size();
  FileFacts packed = facts;
  if (hash) {
    packed.attributes |= kAttrContentHash;
  } else {
    packed.attributes &= ~kAttrContentHash;
  }
  PackFacts(packed, facts_at);
  char* after = facts_at + kPackedFactsSize;
  if (hash) {
    std::memcpy(after, &hash->high, 8);
    std::memcpy(after + 8, &hash->low, 8);
    after += kHashSize;
  }
  if (shared) {
    const char* folder_at = folder_key.data();
    const auto folder_size = static_cast<uint32_t>(folder_key.size());
    std::memcpy(after, &folder_at, sizeof folder_at);
    std::memcpy(after + sizeof folder_at, &folder_size, sizeof folder_size);
  }
  entry.data = at;
  entry.key_prefix = KeyPrefix(folder_key, key);
  entry.stamp = stamp;
  entry.name_size = static_cast<uint16_t>(name.size());
  entry.key_size = static_cast<uint16_t>(key.size() | (shared ? FileEntry::kSharedKeyBit : 0));
  return true;
}

void TextStore::Adopt(TextStore&& other) {
  // The other store's last block keeps its free room to itself: new bytes go to a block of
  // this store's own.
  std::move(other.blocks_.begin(), other.blocks_.end(), std::back_inserter(blocks_));
  other.Clear();
}

void TextStore::Clear() {
  blocks_.clear();
  next_ = nullptr;
  left_ = 0;
}

}  // namespace dirtwin::core
