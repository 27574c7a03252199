# Sourced by the scripts that run the standalone program. Under AddressSanitizer, Mesa's software
# driver is preloaded so that it stays mapped to the end: the leak checker can then name what the
# driver leaves behind (tools/lsan.supp leaves it out) instead of reporting an unknown module.
qv_keep_gl_driver() # <program>
{
  local asan dri
  asan=$(ldd "$1" 2>/dev/null | awk '/libasan/ { print $3; exit }')
  [ -n "$asan" ] || return 0
  for dri in /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so; do
    if [ -f "$dri" ]; then
      export LD_PRELOAD="$asan${LD_PRELOAD:+:$LD_PRELOAD}:$dri"
      return 0
    fi
  done
}
