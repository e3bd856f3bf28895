#include "core/file_entry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/dir_search.h"
#include "platform/dos_time.h"
#include "platform/name_collator.h"

namespace dirtwin::core {
namespace {

char* PutTwoDigits(char* at, int value) {
  *at++ = static_cast<char>('0' + value / 10 % 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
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
  // Sized once and filled in place: a listing makes this text for every file.
  const size_t from = out.size();
  out.resize(from + 15 + 2 * separators.date.size() + separators.time.size());
  char* at = out.data() + from;
  *at++ = ' ';
  at = PutTwoDigits(at, f.month);
  at = Put(at, separators.date);
  at = PutTwoDigits(at, f.day);
  at = Put(at, separators.date);
  at = PutTwoDigits(at, f.year / 100);
  at = PutTwoDigits(at, f.year % 100);
  *at++ = ' ';
  int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
  at = PutTwoDigits(at, hour12);
  at = Put(at, separators.time);
  at = PutTwoDigits(at, f.minute);
  *at = f.hour < 12 ? 'a' : 'p';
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
  if (count == 0) return;
  const size_t from = out.size();
  out.resize(from + static_cast<size_t>(count) +
             static_cast<size_t>((count - 1) / 3) * separators.thousands.size());
  char* at = out.data() + from;
  for (int i = count - 1; i >= 0; --i) {
    *at++ = digits[i];
    if (i > 0 && i % 3 == 0) at = Put(at, separators.thousands);
  }
}

std::string DetailLine(const FileEntry& entry, const platform::LocaleSeparators& separators) {
  std::string out;
  AppendDetailLine(out, entry, separators);
  return out;
}

void AppendDetailLine(std::string& out, const FileEntry& entry,
                      const platform::LocaleSeparators& separators) {
  AppendDateText(out, entry.stamp(), separators);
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

// An entry's record: the stamp (4 bytes), the flags (1), the name's size and, when the key is
// stored, the key's size (each a varint); for a file of a tree's folder (below the side's own),
// its folder's place in the store (SharedFolder) as its distance from the record's own (a
// zigzag varint: two or three bytes within a block, four or five mostly to another), so a
// comparison finds its key's pieces without reading further; the name (of a tree's file, its own
// name: its folder's path lies with the folder); the key; the facts: the device as an index into
// the devices seen (1 byte, or 0xFF and the 8 bytes), the inode and the size as varints, the
// modification time's seconds as their distance from the stamp read as a UTC time (a zigzag
// varint of a byte or three: the zone's offset, and the odd second the stamp drops), whose
// lowest bit tells whether the nanoseconds (4 bytes) follow, as they do not for a whole second
// (files unpacked from most archives, or from file systems that keep seconds only); or else the
// seconds and nanoseconds in full (12 bytes); and the attributes where the flags do not hold
// them; then the hash, if any. A million entries of a directory are so about 45 bytes each
// instead of 90.
enum RecordFlag : uint8_t {
  kStoredKey = 0x01,  // else the key is made from the name
  kHashFollows = 0x02,
  kFolderKeyRef = 0x04,  // a shared folder: its distance follows the sizes
  kTopFolder = 0x08,     // the tree's own folder: TextStore::TopFolder()
  kWideSeconds = 0x10,   // the seconds take 8 bytes
  // The attributes follow as a varint; else they are a plain file's: archive, and read-only and
  // hidden by the two bits that follow.
  kAttributesFollow = 0x20,
  kReadOnlyFile = 0x40,
  kHiddenFile = 0x80,
};
constexpr size_t kStampSize = 4;
constexpr size_t kHashSize = 16;
constexpr uint8_t kDeviceInline = 0xFF;

void PutVarint(char*& out, uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
}

uint64_t GetVarint(const char*& in) {
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

constexpr size_t kMaxVarint = 10;  // of 64 bits

constexpr size_t VarintSize(uint64_t value) {
  size_t size = 1;
  for (; value >= 0x80; value >>= 7) ++size;
  return size;
}

constexpr uint64_t ZigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
constexpr int64_t UnZigZag(uint64_t value) {
  return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

// How far the bytes at `to` lie back from `from`, and the place that far back: a record and its
// folder lie in one store, mostly in one block, and the distance takes fewer bytes than a
// pointer.
int64_t Distance(const char* from, const char* to) {
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(from) - reinterpret_cast<uintptr_t>(to));
}
const char* Back(const char* from, int64_t distance) {
  return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(from) -
                                       static_cast<uintptr_t>(distance));
}

// The stamp's date and time read as a UTC time, in seconds since the epoch: plain arithmetic on
// its fields, whatever they hold.
int64_t SecondsOfStamp(uint32_t stamp) {
  const int64_t year = 1980 + (stamp >> 25), month = (stamp >> 21) & 15, day = (stamp >> 16) & 31;
  // Days from the civil date (the proleptic Gregorian calendar), years starting in March.
  const int64_t y = year - (month <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + ((stamp >> 11) & 31) * 3600 + ((stamp >> 5) & 63) * 60 + (stamp & 31) * 2;
}

constexpr uint32_t kPlainAttributes = platform::kAttrArchive;
constexpr uint32_t kCompactAttributes =
    platform::kAttrArchive | platform::kAttrReadOnly | platform::kAttrHidden;

template <typename T>
void PutFixed(char*& out, T value) {
  std::memcpy(out, &value, sizeof value);
  out += sizeof value;
}

template <typename T>
T GetFixed(const char*& in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  in += sizeof value;
  return value;
}

// The devices the entries of the process were found on, so an entry keeps a byte for its
// device instead of eight: they are few (one for each file system a listing reaches). Past
// the table's size an entry keeps its device in full.
class DeviceTable {
 public:
  // The device's index, added if new; kDeviceInline when the table is full.
  uint8_t IndexOf(uint64_t device) {
    thread_local uint64_t last_device = 0;
    thread_local uint8_t last_index = kDeviceInline;
    if (last_index != kDeviceInline && last_device == device) return last_index;
    uint8_t index = Find(device, count_.load(std::memory_order_acquire));
    if (index == kDeviceInline) {
      const std::lock_guard<std::mutex> lock(mutex_);
      const size_t count = count_.load(std::memory_order_relaxed);
      index = Find(device, count);
      if (index == kDeviceInline && count < kDeviceInline) {
        devices_[count].store(device, std::memory_order_relaxed);
        count_.store(count + 1, std::memory_order_release);
        index = static_cast<uint8_t>(count);
      }
    }
    last_device = device;
    last_index = index;
    return index;
  }
  uint64_t At(uint8_t index) const { return devices_[index].load(std::memory_order_relaxed); }

 private:
  uint8_t Find(uint64_t device, size_t count) const {
    for (size_t i = 0; i < count; ++i) {
      if (devices_[i].load(std::memory_order_relaxed) == device) return static_cast<uint8_t>(i);
    }
    return kDeviceInline;
  }
  std::array<std::atomic<uint64_t>, kDeviceInline> devices_{};
  std::atomic<size_t> count_{0};
  std::mutex mutex_;
};

DeviceTable& Devices() {
  static DeviceTable table;
  return table;
}

// A shared folder's bytes: the key's size and the path's size (varints), the key, the path.
struct FolderText {
  std::string_view key, path;
};
FolderText ReadFolder(const char* folder) {
  const size_t key_size = GetVarint(folder);
  const size_t path_size = GetVarint(folder);
  return {{folder, key_size}, {folder + key_size, path_size}};
}

// The side's own folder of a tree.
constexpr char kTopFolderBytes[] = {1, 0, TextStore::kTopFolderKey[0]};

// Where the parts of a record lie.
struct Record {
  uint32_t stamp;
  uint8_t flags;
  const char* folder;  // a tree's file's (SharedFolder), else null
  size_t name_size;
  size_t key_size;  // of the stored key; 0 when it is made from the name
  const char* name;
  const char* facts;  // the key's end
};

Record Read(const char* data) {
  Record r;
  std::memcpy(&r.stamp, data, sizeof r.stamp);
  const char* in = data + kStampSize;
  r.flags = static_cast<uint8_t>(*in++);
  r.name_size = GetVarint(in);
  r.key_size = (r.flags & kStoredKey) ? GetVarint(in) : 0;
  r.folder = (r.flags & kTopFolder) ? kTopFolderBytes : nullptr;
  if (r.flags & kFolderKeyRef) r.folder = Back(data, UnZigZag(GetVarint(in)));
  r.name = in;
  r.facts = in + r.name_size + r.key_size;
  return r;
}

// The facts of a record, and where what follows them begins.
FileFacts ReadFacts(const Record& r, const char*& in) {
  in = r.facts;
  FileFacts f;
  platform::FileIdentity& id = f.identity;
  const auto device = static_cast<uint8_t>(*in++);
  id.device = device == kDeviceInline ? GetFixed<uint64_t>(in) : Devices().At(device);
  id.inode = GetVarint(in);
  id.size = GetVarint(in);
  if (r.flags & kWideSeconds) {
    id.mtime_sec = GetFixed<int64_t>(in);
    id.mtime_nsec = GetFixed<uint32_t>(in);
  } else {
    const uint64_t seconds = GetVarint(in);
    id.mtime_sec = SecondsOfStamp(r.stamp) - UnZigZag(seconds >> 1);
    id.mtime_nsec = (seconds & 1) ? GetFixed<uint32_t>(in) : 0;
  }
  if (r.flags & kAttributesFollow) {
    f.attributes = static_cast<uint32_t>(GetVarint(in));
  } else {
    f.attributes = kPlainAttributes | ((r.flags & kReadOnlyFile) ? platform::kAttrReadOnly : 0u) |
                   ((r.flags & kHiddenFile) ? platform::kAttrHidden : 0u);
  }
  if (r.flags & kHashFollows) f.attributes |= kAttrContentHash;
  return f;
}

}  // namespace

std::string_view SharedFolder::key() const { return data_ ? ReadFolder(data_).key : ""; }

std::string_view SharedFolder::path() const { return data_ ? ReadFolder(data_).path : ""; }

EntryName FileEntry::name() const {
  const Record r = Read(data);
  const std::string_view own{r.name, r.name_size};
  // Only a folder below the side's own has a path to share.
  if ((r.flags & kFolderKeyRef) == 0) return EntryName(own);
  return {ReadFolder(r.folder).path, own};
}

uint32_t FileEntry::stamp() const {
  uint32_t stamp;
  std::memcpy(&stamp, data, sizeof stamp);
  return stamp;
}

bool FileEntry::HasFolderKey() const {
  return (static_cast<uint8_t>(data[kStampSize]) & (kFolderKeyRef | kTopFolder)) != 0;
}

FileFacts FileEntry::facts() const {
  const char* after = nullptr;
  return ReadFacts(Read(data), after);
}

uint64_t FileEntry::size() const {
  const Record r = Read(data);
  const char* in = r.facts;
  if (static_cast<uint8_t>(*in++) == kDeviceInline) in += sizeof(uint64_t);
  GetVarint(in);  // the inode
  return GetVarint(in);
}

std::optional<platform::ContentHash> FileEntry::content_hash() const {
  const Record r = Read(data);
  if ((r.flags & kHashFollows) == 0) return std::nullopt;
  const char* in = nullptr;
  ReadFacts(r, in);
  platform::ContentHash hash;
  hash.high = GetFixed<uint64_t>(in);
  hash.low = GetFixed<uint64_t>(in);
  return hash;
}

namespace {

// The pieces of an entry's sort key: a folder's key (shared, or none), and the entry's own,
// either stored or to be made from the name (a tree's file's own name) with the default
// collator's ASCII weights.
struct EntryKeyPieces {
  const char* folder_at;  // the shared folder, if any: one folder, one place
  std::string_view folder;
  std::string_view own;  // the stored key, or the text its key is made from
  bool own_from_name = false;
};
EntryKeyPieces KeyPieces(const FileEntry& entry) {
  const Record r = Read(entry.data);
  EntryKeyPieces pieces;
  pieces.folder_at = r.folder;
  if (r.folder) pieces.folder = ReadFolder(r.folder).key;
  if (r.flags & kStoredKey) {
    pieces.own = {r.name + r.name_size, r.key_size};
    return pieces;
  }
  pieces.own = {r.name, r.name_size};
  pieces.own_from_name = true;
  return pieces;
}

}  // namespace

void FileEntry::AppendSortKey(std::string& out) const {
  const EntryKeyPieces pieces = KeyPieces(*this);
  out.append(pieces.folder);
  if (pieces.own_from_name) {
    platform::DefaultCollator().AppendAsciiKey(pieces.own, out);
  } else {
    out.append(pieces.own);
  }
}

std::string FileEntry::SortKey() const {
  std::string key;
  AppendSortKey(key);
  return key;
}

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// The key of a text that keys from its ASCII weights, made in scratch of the thread's own.
std::string_view MadeKey(std::string_view text, std::string& scratch) {
  scratch.clear();
  platform::DefaultCollator().AppendAsciiKey(text, scratch);
  return scratch;
}

}  // namespace

int CompareKeys(const FileEntry& a, const FileEntry& b) {
  static const platform::NameCollator& collator = platform::DefaultCollator();
  constexpr uint8_t kKeyFlags = kStoredKey | kFolderKeyRef | kTopFolder;
  // The most common case by far: two names of one folder, each keyed from its name and
  // shorter than 128 bytes. Both records are read at once, so their cache misses overlap.
  const auto fa = static_cast<uint8_t>(a.data[kStampSize]);
  const auto fb = static_cast<uint8_t>(b.data[kStampSize]);
  const auto na = static_cast<uint8_t>(a.data[kStampSize + 1]);
  const auto nb = static_cast<uint8_t>(b.data[kStampSize + 1]);
  if (((fa | fb) & kKeyFlags) == 0 && ((na | nb) & 0x80) == 0) {
    const char* x = a.data + kStampSize + 2;
    const char* y = b.data + kStampSize + 2;
    if (na == nb && std::memcmp(x, y, na) == 0) return 0;  // a file on both sides: one name
    return collator.CompareAsciiKeys({x, na}, {y, nb});
  }
  const EntryKeyPieces p = KeyPieces(a), q = KeyPieces(b);
  bool one_folder = p.folder_at == q.folder_at;
  if (!one_folder && !p.folder.empty() && !q.folder.empty()) {
    // Two folder keys (the same folder on two sides, or two folders): where they differ, that
    // decides; where they are the same, the own keys do.
    const size_t n = std::min(p.folder.size(), q.folder.size());
    if (const int c = std::memcmp(p.folder.data(), q.folder.data(), n)) return Sign(c);
    one_folder = p.folder.size() == q.folder.size();
  }
  if (one_folder) {
    // One folder (or none): the own keys alone.
    if (p.own_from_name && q.own_from_name) return collator.CompareAsciiKeys(p.own, q.own);
    if (!p.own_from_name && !q.own_from_name) return Sign(p.own.compare(q.own));
  }
  thread_local std::string made_a, made_b;
  return CompareJoined(p.folder, p.own_from_name ? MadeKey(p.own, made_a) : p.own, q.folder,
                       q.own_from_name ? MadeKey(q.own, made_b) : q.own);
}

void TextStore::NewBlock(size_t size) {
  // Small enough that the part-filled last blocks of a listing's many threads cost little.
  constexpr size_t kBlock = 64 * 1024;
  const size_t block = std::max(size, kBlock);
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
  next_ = blocks_.back().get();
  left_ = block;
}

char* TextStore::Room(size_t size) {
  if (size > left_) NewBlock(size);
  char* at = next_;
  next_ += size;
  left_ -= size;
  return at;
}

SharedFolder TextStore::TopFolder() { return SharedFolder(kTopFolderBytes); }

SharedFolder TextStore::KeepFolder(std::string_view key, std::string_view path) {
  char* const at =
      Room(VarintSize(key.size()) + VarintSize(path.size()) + key.size() + path.size());
  char* out = at;
  PutVarint(out, key.size());
  PutVarint(out, path.size());
  out = std::copy(key.begin(), key.end(), out);
  std::copy(path.begin(), path.end(), out);
  return SharedFolder(at);
}

bool TextStore::Store(std::string_view name, std::string_view key, uint32_t stamp,
                      const FileFacts& facts, FileEntry& entry, const platform::ContentHash* hash,
                      SharedFolder folder, bool key_from_name) {
  constexpr size_t kNameLimit = UINT16_MAX;  // of the whole name, a tree's folder's path and all
  constexpr size_t kKeyLimit = 0x7FFF;
  const FolderText folder_text =
      folder ? ReadFolder(folder.data_) : FolderText{std::string_view(), std::string_view()};
  if (folder_text.path.size() + name.size() > kNameLimit || key.size() > kKeyLimit) return false;
  const platform::FileIdentity& id = facts.identity;
  const bool top = folder.data_ == kTopFolderBytes;
  const bool shared = folder && !top;
  uint8_t flags = 0;
  if (!key_from_name) flags |= kStoredKey;
  if (hash) flags |= kHashFollows;
  if (shared) flags |= kFolderKeyRef;
  if (top) flags |= kTopFolder;
  // The seconds by their distance from the stamp's, where that is near (it is the zone's
  // offset, give or take the odd second, for every stamp a listing makes).
  const int64_t of_stamp = SecondsOfStamp(stamp);
  const bool near =
      id.mtime_sec > of_stamp - (INT64_C(1) << 31) && id.mtime_sec < of_stamp + (INT64_C(1) << 31);
  const bool whole_second = id.mtime_nsec == 0;
  const uint64_t seconds = near ? ZigZag(of_stamp - id.mtime_sec) << 1 | !whole_second : 0;
  if (!near) flags |= kWideSeconds;
  const uint32_t attributes = facts.attributes & ~kAttrContentHash;
  const bool compact = (attributes & ~kCompactAttributes) == 0 && (attributes & kPlainAttributes);
  if (!compact) flags |= kAttributesFollow;
  if (compact && (attributes & platform::kAttrReadOnly)) flags |= kReadOnlyFile;
  if (compact && (attributes & platform::kAttrHidden)) flags |= kHiddenFile;
  const uint8_t device = Devices().IndexOf(id.device);
  const size_t stored_key = key_from_name ? 0 : key.size();
  const size_t size =
      kStampSize + 1 + VarintSize(name.size()) + (key_from_name ? 0 : VarintSize(key.size())) +
      name.size() + stored_key + 1 + (device == kDeviceInline ? 8 : 0) + VarintSize(id.inode) +
      VarintSize(id.size) + (near ? VarintSize(seconds) : 8) + (near && whole_second ? 0 : 4) +
      (compact ? 0 : VarintSize(attributes)) + (hash ? kHashSize : 0);
  // The folder's distance from where the record will begin: in the block it fills, or else at
  // the start of a new one.
  const auto distance = [&] { return shared ? ZigZag(Distance(next_, folder.data_)) : 0; };
  uint64_t folder_distance = distance();
  if (size + (shared ? VarintSize(folder_distance) : 0) > left_) {
    NewBlock(size + (shared ? kMaxVarint : 0));
    folder_distance = distance();
  }
  char* const at = Room(size + (shared ? VarintSize(folder_distance) : 0));
  char* out = at;
  PutFixed(out, stamp);
  *out++ = static_cast<char>(flags);
  PutVarint(out, name.size());
  if (!key_from_name) PutVarint(out, key.size());
  if (shared) PutVarint(out, folder_distance);
  out = std::copy(name.begin(), name.end(), out);
  if (!key_from_name) out = std::copy(key.begin(), key.end(), out);
  *out++ = static_cast<char>(device);
  if (device == kDeviceInline) PutFixed(out, id.device);
  PutVarint(out, id.inode);
  PutVarint(out, id.size);
  if (near) {
    PutVarint(out, seconds);
  } else {
    PutFixed(out, id.mtime_sec);
  }
  if (!near || !whole_second) PutFixed(out, id.mtime_nsec);
  if (!compact) PutVarint(out, attributes);
  if (hash) {
    PutFixed(out, hash->high);
    PutFixed(out, hash->low);
  }
  entry.data = at;
  entry.key_prefix = KeyPrefix(folder_text.key, key);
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
