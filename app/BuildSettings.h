// Addresses and names fixed when the program is built: the maker's web site, the product page,
// the user guide and the support address used by the Help menu and the About window.
#pragma once

namespace BuildSettings {
inline constexpr char HomePage[] = "https://www.clipwright.org";
inline constexpr char ProductPagePath[] = "/clipwright/";  // follows HomePage
inline constexpr char HelpFile[] = "help/index.html";  // the user guide, in the program's data
inline constexpr char SupportEmail[] = "support@clipwright.org";
inline constexpr char Version[] = "2.0";        // compared with the update server's version
}  // namespace BuildSettings
