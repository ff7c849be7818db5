/*
 * Keeps files as shared byte buffers in a map by upper-cased name, with a second map from handle
 * to buffer, position and direction. Create and Open both end in NewHandle, and Read and Write
 * then work through the handle alone, so a name can be replaced or erased while a handle still
 * uses the old buffer. Failures come back as DOS error codes, 0 meaning success. Create also notes
 * each new buffer's address, which RemoveCreatedFiles later checks.
 */
#include "pc/memory_disk.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace pc {
namespace {

bool IsPlainName(std::string_view name) {
  // The length 4 is given because the set ends in a NUL character, which a view made from the bare
  // literal would stop at.
  return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == name.npos;
}

}  // namespace

std::string MemoryDisk::Key(std::string_view name) {
  std::string key(name);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

int MemoryDisk::NewHandle(OpenFile open, int& handle) {
  if (handles_.size() >= kMaxOpenFiles) return dos_error::kTooManyOpenFiles;
  // Finds the lowest free number. The map is ordered, so the first mismatch is a gap: with first,
  // first+1 and first+3 in use, the result is first+2.
  int free_handle = kFirstFileHandle;
  for (const auto& [used, unused] : handles_) {
    if (used != free_handle) break;
    ++free_handle;
  }
  handles_.emplace(free_handle, std::move(open));
  handle = free_handle;
  return 0;
}

int MemoryDisk::Create(std::string_view name, int& handle) {
  if (!IsPlainName(name)) return dos_error::kPathNotFound;
  // Checked before files_[key] below, which inserts an empty entry for a new name.
  if (handles_.size() >= kMaxOpenFiles) return dos_error::kTooManyOpenFiles;
  const std::string key = Key(name);
  auto& file = files_[key];
  if (file && file->read_only) return dos_error::kAccessDenied;
  auto made = std::make_shared<File>();
  const int result = NewHandle({made, 0, true}, handle);
  if (result != 0) {
    if (!file) files_.erase(key);
    return result;
  }
  file = made;
  // The address tells this file from a later one put under the same name.
  created_.Add(key, 0, reinterpret_cast<std::uintptr_t>(made.get()));
  return 0;
}

int MemoryDisk::Open(std::string_view name, int& handle) {
  if (!IsPlainName(name)) return dos_error::kPathNotFound;
  const auto it = files_.find(Key(name));
  if (it == files_.end()) return dos_error::kFileNotFound;
  return NewHandle({it->second, 0, false}, handle);
}

int MemoryDisk::Read(int handle, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) {
  read = 0;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return dos_error::kInvalidHandle;
  OpenFile& open = it->second;
  if (open.writing) return dos_error::kAccessDenied;
  const auto& bytes = open.file->bytes;
  // At the end of the file, read stays 0 and the call still succeeds. With 10 bytes, position 8
  // and count 5, it gives 2.
  if (open.position < bytes.size()) {
    read = static_cast<std::uint32_t>(std::min<std::size_t>(count, bytes.size() - open.position));
    std::copy_n(bytes.begin() + open.position, read, data);
    open.position += read;
  }
  return 0;
}

int MemoryDisk::Write(int handle, const std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& written) {
  written = 0;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return dos_error::kInvalidHandle;
  OpenFile& open = it->second;
  if (!open.writing) return dos_error::kAccessDenied;
  auto& bytes = open.file->bytes;
  // Only bytes that make the file longer take space.
  const std::uint64_t used = used_bytes();
  const std::uint64_t free_bytes = capacity_ > used ? capacity_ - used : 0;
  const std::uint64_t overwritten =
      open.position < bytes.size() ? std::min<std::uint64_t>(count, bytes.size() - open.position)
                                   : 0;
  // A full disk shortens the write and still returns 0, so the caller must compare written with
  // count. With capacity 100, 90 bytes used and 30 to append, 10 are written.
  written = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, overwritten + free_bytes));
  if (open.position + written > bytes.size()) bytes.resize(open.position + written);
  std::copy_n(data, written, bytes.begin() + open.position);
  open.position += written;
  return 0;
}

int MemoryDisk::Close(int handle) {
  return handles_.erase(handle) ? 0 : dos_error::kInvalidHandle;
}

int MemoryDisk::Erase(std::string_view name) {
  if (!IsPlainName(name)) return dos_error::kPathNotFound;
  const auto it = files_.find(Key(name));
  if (it == files_.end()) return dos_error::kFileNotFound;
  if (it->second->read_only) return dos_error::kAccessDenied;
  files_.erase(it);
  created_.Remove(Key(name));
  return 0;
}

void MemoryDisk::RemoveCreatedFiles() {
  created_.TakeEach([this](const char* key, std::uint64_t, std::uint64_t made) {
    const auto it = files_.find(key);
    // A file that Put has since placed under the name has another buffer, so it stays.
    if (it != files_.end() && reinterpret_cast<std::uintptr_t>(it->second.get()) == made) {
      files_.erase(it);
    }
  });
}

void MemoryDisk::Put(std::string_view name, std::span<const std::uint8_t> bytes, bool read_only) {
  auto file = std::make_shared<File>();
  file->bytes.assign(bytes.begin(), bytes.end());
  file->read_only = read_only;
  files_[Key(name)] = std::move(file);
}

void MemoryDisk::Remove(std::string_view name) {
  files_.erase(Key(name));
}

// Only Create and Erase look at this flag; a handle already open for writing goes on writing.
void MemoryDisk::SetReadOnly(std::string_view name, bool read_only) {
  const auto it = files_.find(Key(name));
  if (it != files_.end()) it->second->read_only = read_only;
}

bool MemoryDisk::Exists(std::string_view name) const {
  return files_.contains(Key(name));
}

std::optional<std::vector<std::uint8_t>> MemoryDisk::Contents(std::string_view name) const {
  const auto it = files_.find(Key(name));
  if (it == files_.end()) return std::nullopt;
  return it->second->bytes;
}

std::vector<std::string> MemoryDisk::Names() const {
  std::vector<std::string> names;
  for (const auto& [key, file] : files_) names.push_back(key);
  return names;
}

std::uint64_t MemoryDisk::used_bytes() const {
  std::set<const File*> counted;
  std::uint64_t used = 0;
  auto count = [&](const std::shared_ptr<File>& file) {
    // The set counts a buffer once however many names and handles share it: a 10-byte file open
    // twice uses 10 bytes.
    if (counted.insert(file.get()).second) used += file->bytes.size();
  };
  for (const auto& [key, file] : files_) count(file);
  for (const auto& [handle, open] : handles_) count(open.file);
  return used;
}

}  // namespace pc
