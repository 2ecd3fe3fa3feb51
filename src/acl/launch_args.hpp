#pragma once
// The launcher's own argument filter (the page's `filterToken` and
// `filterLaunchArg`), used to check the emulator arguments of a spawn.
#include <string>
#include <string_view>

namespace mirel::acl {

// Trimmed token when it is one or more of A-Z a-z 0-9 . _ : = / -; else "".
std::string filter_token(std::string_view token);

// An argument with a replay prefix ("mirel:ReplayFilename=", "-replay-file=")
// is kept whole (trimmed) when the text after the prefix is not empty and
// holds no NUL; every other argument goes through filter_token.
std::string filter_launch_arg(std::string_view arg);

// The replay prefix that `arg` starts with, or "".
std::string_view replay_prefix(std::string_view arg);

} // namespace mirel::acl
