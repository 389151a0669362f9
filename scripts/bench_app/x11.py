"""The few X11 calls the application benchmark needs beyond xdotool: the close request a window
manager sends, a picture of the screen, and a spinning wheel. Plain ctypes over libX11 and libXtst,
so nothing to install."""

import ctypes
import ctypes.util
import struct
import time
import zlib

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _Image(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
    ]


_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XGetImage.restype = ctypes.POINTER(_Image)
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                         ctypes.c_ulong, ctypes.c_int]
_x.XDestroyImage = None  # a macro in Xlib; XFree frees the structure and its data below
_x.XFree.argtypes = [ctypes.c_void_p]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# Xlib's own handler ends the process on any error (a window gone meanwhile): report and go on.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))

_CLIENT_MESSAGE = 33
_Z_PIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF


class Display:
    def __init__(self, name):
        self._display = _x.XOpenDisplay(name.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {name}")

    def close(self):
        if self._display:
            _x.XCloseDisplay(self._display)
            self._display = None

    def request_close(self, window):
        """WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager sends for the close button."""
        event = _Event()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = _x.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = _x.XInternAtom(self._display, b"WM_DELETE_WINDOW", 0)
        sent = _x.XSendEvent(self._display, window, 0, 0, ctypes.byref(event)) != 0
        _x.XFlush(self._display)
        return sent

    def spin_wheel(self, buttons, period):
        """Wheel notches at the pointer, one of each of `buttons` (4 up, 5 down) every `period`
        seconds on a fixed schedule, as a free-spinning wheel sends them: a notch sent late does not
        push the ones after it. Returns the monotonic times of the first and the last."""
        start = time.monotonic()
        for notch, button in enumerate(buttons):
            wait = start + notch * period - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            _xtst.XTestFakeButtonEvent(self._display, button, 1, 0)
            _xtst.XTestFakeButtonEvent(self._display, button, 0, 0)
            _x.XFlush(self._display)
        return start, time.monotonic()

    def screenshot(self, path, x, y, width, height):
        """Writes that part of the screen as a PNG (24-bit screens)."""
        image = _x.XGetImage(self._display, _x.XDefaultRootWindow(self._display), x, y, width, height, _ALL_PLANES,
                             _Z_PIXMAP)
        if not image:
            return False
        img = image.contents
        stride = img.bytes_per_line
        raw = ctypes.string_at(img.data, stride * img.height)
        rows = []
        for row in range(img.height):
            line = raw[row * stride: row * stride + img.width * 4]
            # BGRX to RGB.
            rgb = bytearray(img.width * 3)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows.append(b"\0" + bytes(rgb))
        _x.XFree(img.data)
        _x.XFree(image)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 6)))
            out.write(chunk(b"IEND", b""))
        return True
