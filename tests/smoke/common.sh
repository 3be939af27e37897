# Shared start of the smoke tests, sourced with the program's path as $1: checks the tools, makes the work
# folder (removed on exit) and sets bin, here and work.
bin=$(readlink -f "$1")
here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
for tool in xvfb-run xdotool import convert python3; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
# The checks start python3 hundreds of times; where it is a version manager's shim, each start costs more than
# a second of CPU. The interpreter it stands for is found once and put first on the path.
mkdir -p "$work/bin"
ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$work/bin/python3"
export PATH="$work/bin:$PATH"
