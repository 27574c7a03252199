"""The product's texts: its emblem and the MIDI command reference."""

# The emblem: a brass ring round an airship over a cloud line.
MARK_SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 120" width="120" height="120">
  <circle cx="60" cy="60" r="54" fill="#1c0f0b" stroke="#d9a75c" stroke-width="6"/>
  <circle cx="60" cy="60" r="45" fill="none" stroke="#ff8a3d" stroke-width="2"/>
  <ellipse cx="60" cy="50" rx="32" ry="13" fill="#efe4c9"/>
  <path d="M28 50 L18 42 L18 58 Z" fill="#efe4c9"/>
  <path d="M30 50 H92" stroke="#1c0f0b" stroke-width="2"/>
  <rect x="50" y="64" width="22" height="8" rx="2" fill="#ff8a3d"/>
  <path d="M54 63 L50 56 M68 63 L72 56" stroke="#efe4c9" stroke-width="2"/>
  <path d="M22 86 Q34 78 46 86 T70 86 T98 86" fill="none" stroke="#ffc08a" stroke-width="3" stroke-linecap="round"/>
</svg>
"""

# What the program does with MIDI today: it takes program change and control change messages on
# every channel and keeps the last value of each; everything else passes by unused.
MIDI_TEXT = """MIDI commands
Quorvela Amp listens on every MIDI channel of the inputs switched on at the left.
Messages it takes
Program change\tthe number 0 to 127 is kept as the chosen program
Control change\tthe value 0 to 127 of each controller number is kept
What it ignores
Notes, pitch bend, aftertouch, clock and system messages pass by unused.
The last message of a kind wins; nothing is sent back.
"""
