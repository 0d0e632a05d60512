/*
 * Presents part of a SettingsStore as a registry-like key: an open key holds a store pointer and a
 * path, and text is cut at its first zero byte both when written and when read.
 */
#include "platform/RegistryKey.h"

#include "platform/SettingsStore.h"

namespace {

std::string_view UpToFirstZero(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace

RegistryKey::~RegistryKey() {
  if (IsOpen()) Close();
}

bool RegistryKey::Create(SettingsStore& root, std::string_view path) {
  if (IsOpen()) Close();
  // The old key is closed by now, so a failed creation leaves store_ null.
  if (!root.CreateKey(path)) {
    status_ = kClosed | kCreateFailed;
    return false;
  }
  store_ = &root;
  path_ = std::string(path);
  status_ = 0;
  return true;
}

long RegistryKey::Close() {
  store_ = nullptr;
  status_ = kClosed;
  return 0;
}

void RegistryKey::SetString(std::string_view name, std::string_view text) {
  // The flag stays until Create, Close or a successful query overwrites the status.
  if (!IsOpen() || !store_->SetValue(path_, name, UpToFirstZero(text))) status_ |= kWriteFailed;
}

void RegistryKey::QueryString(std::string_view name, std::string& text) {
  const std::string* stored = IsOpen() ? store_->FindValue(path_, name) : nullptr;
  if (stored == nullptr) {
    status_ |= kValueMissing;
    return;
  }
  text = std::string(UpToFirstZero(*stored));
  status_ = 0;
}
