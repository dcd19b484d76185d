/*
 * Decides which of the controller's two identities an interface has, either from its path or from
 * its attributes and capabilities. The path test is a plain text search and needs no open
 * interface. IdentityMismatch repeats the checks of MatchesIdentity one by one to name a field
 * that fails, so a change to the rule has to be made in both.
 */
#include "device/identity.h"

namespace vantor::device {

const IdentityInfo& InfoOf(Identity identity) {
  for (const IdentityInfo& info : kIdentities)
    if (info.identity == identity) return info;
  // Not reached while each Identity has an entry in kIdentities; a value without one would be
  // treated as the upgrade identity.
  return kIdentities.front();
}

std::optional<Identity> IdentityOfPath(std::string_view path) {
  std::string upper(path);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const IdentityInfo& info : kIdentities)
    if (upper.find(info.path_pattern) != std::string::npos) return info.identity;
  return std::nullopt;
}

bool MatchesIdentity(const platform::hid::Attributes& a, const platform::hid::Caps& c,
                     Identity identity) {
  const IdentityInfo& info = InfoOf(identity);
  if (a.VendorID != info.vendor_id || a.ProductID != info.product_id) return false;
  if (identity == Identity::kSwitch) return c.OutputReportByteLength == SWITCH_REPORT_SIZE;
  return c.Usage == UPGRADE_USAGE && c.UsagePage == UPGRADE_USAGE_PAGE &&
         c.InputReportByteLength == REPORT_SIZE;
}

std::string IdentityMismatch(const platform::hid::Attributes& a, const platform::hid::Caps& c) {
  if (MatchesIdentity(a, c, Identity::kUpgrade) || MatchesIdentity(a, c, Identity::kSwitch))
    return {};
  const bool upgrade = a.VendorID == UPGRADE_VID;
  const std::string identity = upgrade ? "the upgrade identity" : "the mode-switch identity";
  auto differs = [&](const char* field, unsigned have, unsigned want) {
    return std::string(field) + " " + std::to_string(have) + " differs from " + identity + "'s " +
           std::to_string(want);
  };
  if (!upgrade && a.VendorID != SWITCH_VID)
    return "vendor_id " + std::to_string(a.VendorID) + " is neither the upgrade identity's " +
           std::to_string(UPGRADE_VID) + " nor the mode-switch identity's " +
           std::to_string(SWITCH_VID);
  const unsigned pid = upgrade ? UPGRADE_PID : SWITCH_PID;
  if (a.ProductID != pid) return differs("product_id", a.ProductID, pid);
  // By elimination: vendor and product agree, yet neither identity matched, so the length must
  // differ. A length of 64 gives "output_report_length 64 differs from the mode-switch identity's
  // 32".
  if (!upgrade)
    return differs("output_report_length", c.OutputReportByteLength, SWITCH_REPORT_SIZE);
  if (c.UsagePage != UPGRADE_USAGE_PAGE)
    return differs("usage_page", c.UsagePage, UPGRADE_USAGE_PAGE);
  if (c.Usage != UPGRADE_USAGE) return differs("usage", c.Usage, UPGRADE_USAGE);
  return differs("input_report_length", c.InputReportByteLength, REPORT_SIZE);
}

}  // namespace vantor::device
