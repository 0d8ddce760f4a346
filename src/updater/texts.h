// The updater's user-facing texts, in the current interface language.
#pragma once

#include <string>

namespace tidemark::updater::texts {

std::string latest_version();
std::string alert_title(const std::string& version);
std::string alert_text();
std::string busy();

// Each failure: a localized lead followed by the technical detail.
std::string not_set_up(const std::string& detail);
std::string unreachable(const std::string& detail);
std::string http_status(long status);
std::string manifest_too_large();
std::string manifest_invalid(const std::string& detail);
std::string no_download(const std::string& platform);
std::string download_failed(const std::string& detail);
std::string bad_signature(const std::string& detail);
std::string archive_refused(const std::string& detail);
std::string install_failed(const std::string& detail);
std::string restart_failed(const std::string& detail);

}  // namespace tidemark::updater::texts
