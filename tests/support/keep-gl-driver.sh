# Sourced by the scripts that run the standalone program. Under AddressSanitizer, Mesa's software
# driver is preloaded into the program so that it stays mapped to the end: the leak checker can
# then name what the driver leaves behind (tools/lsan.supp leaves it out) instead of reporting an
# unknown module. Only the program gets it (run it as env ${qv_gl_preload:+"LD_PRELOAD=$qv_gl_preload"}
# "$program"), never the script's own tools.
qv_gl_preload="" # the LD_PRELOAD value for the program, empty when none is needed
qv_keep_gl_driver() # <program>
{
  local asan dri
  asan=$(ldd "$1" 2>/dev/null | awk '/libasan/ { print $3; exit }')
  [ -n "$asan" ] || return 0
  for dri in /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so; do
    if [ -f "$dri" ]; then
      qv_gl_preload="$asan${LD_PRELOAD:+:$LD_PRELOAD}:$dri"
      return 0
    fi
  done
}

