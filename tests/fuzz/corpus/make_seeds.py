#!/usr/bin/python3
"""Writes the named seeds of command_line/ and format/ beside this script.

command_line: command lines exactly full and one unit too long, with an
unquoted resolved head and a quoted one, one too long with the XP row's
stored head, and a silent extension that just fits or just fails. Most are
longer than libFuzzer's default -max_len (hence command_line.flags), and
mutation alone would seldom find their lengths.
format: width and padding directives, negative numbers with zero padding,
and trace lines that just fit 1,023 units, are cut by one, are cut inside a
padding or are far too long.

The seeds are committed; run this again only to change them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

COMMAND_LINE_CAPACITY = 2048
WIN7, WIN8, XP, WINBLUE = 0, 1, 2, 3
XP_HEAD = ".\\XP\\Install_CD\\Setup.exe  "


def unit(n):
    return struct.pack("<H", n)


def number(n):
    return struct.pack("<I", n & 0xFFFFFFFF)


def units(text):
    return text.encode("utf-16-le")


def string(text):
    """FuzzInput::String: the length as a unit, then the units."""
    return unit(len(text)) + units(text)


def argument_text(length):
    pattern = '/s /v"INSTALLDIR=D:\\Program Files\\Product" '
    return (pattern * (length // len(pattern) + 1))[:length]


def command_line(release, setup_path, response_path, argument_length):
    return (bytes([release]) + string(setup_path) + string(response_path) +
            units(argument_text(argument_length)))


def command_line_seeds():
    plain = "D:\\Win7\\Install_CD\\Setup.exe"
    blank = "D:\\Release Media\\WinBlue\\Install_CD\\Setup.exe"
    win8 = "D:\\Win8\\Install_CD\\Setup.exe"
    response = "D:\\Win8\\Install_CD\\update.iss"
    full = COMMAND_LINE_CAPACITY - 1  # units the command line can hold
    appended = len(' /f1 " ') + len(response) + len(' "')

    def argument(total, head):
        """The argument length that makes "<head> <argument>" total units."""
        return total - len(head) - 1

    quoted = '"' + blank + '"'
    return {
        "unquoted_head_too_long":
            command_line(WIN7, plain, response, argument(full + 1, plain)),
        "unquoted_head_exactly_full":
            command_line(WIN7, plain, response, argument(full, plain)),
        "quoted_head_too_long":
            command_line(WINBLUE, blank, response, argument(full + 1, quoted)),
        "quoted_head_exactly_full":
            command_line(WINBLUE, blank, response, argument(full, quoted)),
        "xp_head_too_long":
            command_line(XP, plain, response, argument(full + 1, XP_HEAD)),
        "response_file_too_long":
            command_line(WIN8, win8, response,
                         argument(full + 1 - appended, win8)),
        "response_file_exactly_full":
            command_line(WIN8, win8, response, argument(full - appended, win8)),
    }


def text_arg(text):
    return bytes([0]) + string(text)


def signed_arg(n):
    return bytes([1]) + number(n)


def unsigned_arg(n):
    return bytes([2]) + number(n)


def format_input(capacity, time, thread, args, fmt):
    hour, minute, second, milliseconds = time
    return (unit(capacity) + unit(hour) + unit(minute) + unit(second) +
            unit(milliseconds) + number(thread) + bytes([len(args)]) +
            b"".join(args) + string(fmt))


def format_seeds():
    morning = (9, 5, 3, 42)  # "9:05:03.042 [     A1C] ": 23 units
    prefix = 23
    line = 1023  # units a trace line can hold, its line end included
    label = "Vista Setup Path: %s"
    label_units = len(label) - 2
    just_fits = line - prefix - label_units - 1
    return {
        "width_and_padding": format_input(
            2099, morning, 0xA1C,
            [unsigned_arg(0xBEEF), signed_arg(7), signed_arg(42),
             text_arg("ab"), signed_arg(123), unsigned_arg(0xFFFFFFFF)],
            "%08X|%02d|%3d|%-5s|%s|%40d|%012x|%x|%5%|%0"),
        "width_and_padding_cut": format_input(
            13, (23, 59, 59, 999), 0xFFFFFFFF,
            [unsigned_arg(0xbeef), signed_arg(5), text_arg("D:\\"),
             text_arg("ab")],
            "%08x:%032d%6s%05s"),
        "negative_zero_padded": format_input(
            2099, (0, 0, 0, 0), 0,
            [signed_arg(-42), signed_arg(-7), signed_arg(-2147483648),
             signed_arg(-5), signed_arg(-1), unsigned_arg(0x80000000)],
            "%05d|%03d|%012d|%2d|%0d|%033d|%d"),
        "line_just_fits": format_input(
            2099, morning, 0xA1C, [text_arg("p" * just_fits)], label),
        "line_cut_by_one": format_input(
            2099, morning, 0xA1C, [text_arg("p" * (just_fits + 1))], label),
        "line_cut_in_padding": format_input(
            2099, morning, 0xA1C, [text_arg("p" * (line - prefix - 20)),
                                   signed_arg(-1)], "%s%032d"),
        "line_far_too_long": format_input(
            2099, (12, 30, 0, 5), 0x1F2E3D4C,
            [text_arg("q" * 1200), unsigned_arg(0xC0000005), signed_arg(-3)],
            "Path not Found! - %s %08X %05d"),
    }


def write(folder, seeds):
    for name, data in seeds.items():
        with open(os.path.join(HERE, folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("command_line", command_line_seeds())
    write("format", format_seeds())
