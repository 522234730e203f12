#!/bin/sh
# Takes a picture of the UI test form on the test display:
#   screenshot.sh <wine-run> <ui_tests.exe> <output.png>
set -u
runner=$1 exe=$2 out=$3
dir=$(mktemp -d)
QUILLON_SCREENSHOT_DIR="Z:$(echo "$dir" | tr / '\\\\')" "$runner" "$exe" --gtest_filter=UiTest.ScreenshotOfTheForm &
pid=$!
i=0
while [ ! -f "$dir/ready" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
status=1
if [ -f "$dir/ready" ]; then
  import -window root -display "$DISPLAY" "$out" && status=0
fi
touch "$dir/done"
wait $pid || status=1
rm -rf "$dir"
exit $status
