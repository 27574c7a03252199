#!/usr/bin/env python3
"""Prints an X window's size and how many colours a grid of its pixels shows: "W H COLOURS".

The program's window with its editor shows art in many colours; an empty or black window shows
one or two.
"""
import ctypes
import sys

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("rest", ctypes.c_byte * 256)]


display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
window = int(sys.argv[1], 0)
a = Attributes()
if not x.XGetWindowAttributes(display, window, ctypes.byref(a)):
    sys.exit(1)
colours = set()
image = x.XGetImage(display, window, 0, 0, a.width, a.height, 0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
if image:
    for j in range(36):
        for i in range(64):
            colours.add(x.XGetPixel(image, i * (a.width - 1) // 63, j * (a.height - 1) // 35))
    x.XDestroyImage(image)
x.XCloseDisplay(display)
print(a.width, a.height, len(colours))
