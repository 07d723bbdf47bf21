# systemctl start returns only once "Start" is in velklog.txt.
# shellcheck source=../lib/check.sh
source "$VELK_CHECK_LIB"

systemctl stop "$unit"
rm -f "$velklog"
t0=$(now)
systemctl start "$unit"
took=$(seconds "$t0")
first=$(head -n 1 "$velklog" 2>/dev/null)
check readiness "first line of velklog.txt when systemctl start returned after $took s: \"$first\"" [ "$first" = Start ]
