#pragma once

namespace shell {

// Qt's own texts (the edit boxes' context menu and the like) in Russian whatever the locale,
// since the whole interface is Russian. False, and Qt's English texts stay, where the
// translation is not installed.
bool installQtRussian();

} // namespace shell
