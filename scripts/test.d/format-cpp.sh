#!/usr/bin/env bash
# The C++ format: every C and C++ file of the repository as the repository's
# .clang-format lays it out. An unformatted file fails this step; the files to
# mend are listed. To mend: clang-format -i <file>.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$here"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.c' '*.cc')
else
  mapfile -t files < <(find src tests bench tools firewall-helper \
    -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' \) \
    -not -path '*/node_modules/*' | sort)
fi
echo "clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1): ${#files[@]} files"
clang-format --dry-run -Werror "${files[@]}"
