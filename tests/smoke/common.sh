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
