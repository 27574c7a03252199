#!/usr/bin/env python3
"""Asks an X window to close as a window manager's close button does (WM_DELETE_WINDOW).

With --hold the atoms are only made and kept until the process is ended: a bare X server
without a window manager has no WM_DELETE_WINDOW atom until some client makes it (a program
started before that cannot know it), and it forgets its atoms when its last client leaves.
"""
import ctypes
import sys

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
ok = True
if sys.argv[1] == "--hold":
    x.XFlush(display)
    sys.stdin = None
    import signal
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.pause()
else:
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(sys.argv[1], 0)
    event.message_type = protocols
    event.format = 32
    event.data[0] = delete
    ok = bool(x.XSendEvent(display, event.window, 0, 0, ctypes.byref(event)))
x.XFlush(display)
x.XCloseDisplay(display)
sys.exit(0 if ok else 1)
