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

# The foot controller's map, as the processor fills its remote command slots (the program picks
# the channel; each listed controller moves one control). Table lines are "<number>\t<meaning>"
# under the heading of their message kind.
MIDI_TEXT = """MIDI commands
Quorvela Amp listens on every MIDI channel of the inputs switched on at the left, with its window open or closed.

Program change
0\tClean
1\tDirty
Program numbers count from 0: a pedal that counts from 1 sends 0 for its first program.

Control change
11\tGain
16\tBass
17\tMiddle
18\tTreble
80\tCab HPF on/off
81\tCab LPF on/off
Values 0 to 127 run the Gain from 0 to 10 and a tone control from end to end, 64 in the middle.
The filters switch on at 64 and above and off below; a repeated message counts again.

What it ignores
Notes, other controllers, pitch bend, aftertouch, clock and system messages pass by unused; nothing is sent back.
"""
