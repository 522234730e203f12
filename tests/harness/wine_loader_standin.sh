#!/bin/sh
# Stands in for wine's loader: counts its starts in $STANDIN_DIR/starts and
# ends the first one with $STANDIN_FIRST_STATUS at once, any later one with 0,
# as a program that crashes only at its first start would.
starts=$(($(cat "$STANDIN_DIR/starts" 2>/dev/null || echo 0) + 1))
echo "$starts" >"$STANDIN_DIR/starts"
[ "$starts" = 1 ] && exit "$STANDIN_FIRST_STATUS"
exit 0
