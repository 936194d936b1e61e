"""GSM 7-bit default alphabet (23.038) and SMS PDUs (23.040)."""

import re
import time

GSM_BASIC = ("@\u00a3$\u00a5\u00e8\u00e9\u00f9\u00ec\u00f2\u00c7\n\u00d8\u00f8\r\u00c5\u00e5"
             "\u0394_\u03a6\u0393\u039b\u03a9\u03a0\u03a8\u03a3\u0398\u039e\x1b\u00c6\u00e6\u00df\u00c9"
             " !\"#\u00a4%&'()*+,-./0123456789:;<=>?"
             "\u00a1ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00c4\u00d6\u00d1\u00dc\u00a7"
             "\u00bfabcdefghijklmnopqrstuvwxyz\u00e4\u00f6\u00f1\u00fc\u00e0")
assert len(GSM_BASIC) == 128
GSM_EXT = {0x0A: "\f", 0x14: "^", 0x28: "{", 0x29: "}", 0x2F: "\\",
           0x3C: "[", 0x3D: "~", 0x3E: "]", 0x40: "|", 0x65: "\u20ac"}
GSM_EXT_REV = {v: k for k, v in GSM_EXT.items()}


def gsm_septets(text):
    """Text as GSM septets, or None when a character is not in the alphabet."""
    out = []
    for ch in text:
        i = GSM_BASIC.find(ch) if ch != "\x1b" else -1
        if i >= 0:
            out.append(i)
        elif ch in GSM_EXT_REV:
            out.extend((0x1B, GSM_EXT_REV[ch]))
        else:
            return None
    return out


def septets_text(septets):
    out, esc = [], False
    for s in septets:
        if esc:
            out.append(GSM_EXT.get(s, " "))
            esc = False
        elif s == 0x1B:
            esc = True
        else:
            out.append(GSM_BASIC[s])
    return "".join(out)


def pack_septets(septets, fill_bits=0):
    acc, nbits, out = 0, fill_bits, bytearray()
    for s in septets:
        acc |= (s & 0x7F) << nbits
        nbits += 7
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def unpack_septets(data, count, fill_bits=0):
    acc, nbits, out, it = 0, 0, [], iter(data)
    skip = fill_bits
    while len(out) < count:
        if nbits < 7 + skip:
            try:
                acc |= next(it) << nbits
            except StopIteration:
                break
            nbits += 8
            continue
        if skip:
            acc >>= skip
            nbits -= skip
            skip = 0
            continue
        out.append(acc & 0x7F)
        acc >>= 7
        nbits -= 7
    return out


def semi_octets(digits):
    digits = digits + ("F" if len(digits) % 2 else "")
    return bytes(int(digits[i + 1] + digits[i], 16) for i in range(0, len(digits), 2))


def semi_octets_text(data, ndigits=None):
    s = "".join("%X%X" % (b & 0x0F, b >> 4) for b in data)
    s = s.rstrip("F")
    return s if ndigits is None else s[:ndigits]


def encode_address(number, with_length_in_octets=False):
    """Address field; 145 (international) when the number starts with '+'."""
    toa = 0x91 if number.startswith("+") else 0x81
    digits = number.lstrip("+")
    body = bytes([toa]) + semi_octets(digits)
    if with_length_in_octets:           # service centre address
        return bytes([len(body)]) + body
    return bytes([len(digits)]) + body


def decode_address(data, pos):
    ndigits = data[pos]
    toa = data[pos + 1]
    nbytes = (ndigits + 1) // 2
    raw = data[pos + 2:pos + 2 + nbytes]
    if (toa & 0x70) == 0x50:            # alphanumeric
        number = septets_text(unpack_septets(raw, ndigits * 4 // 7))
    else:
        number = semi_octets_text(raw, ndigits)
        if (toa & 0x70) == 0x10:
            number = "+" + number
    return number, pos + 2 + nbytes


def encode_scts(ts):
    """ts: 'yy/MM/dd,hh:mm:ss+zz' (zz in quarter hours)."""
    m = re.match(r"(\d\d)/(\d\d)/(\d\d),(\d\d):(\d\d):(\d\d)([+-])(\d\d)", ts)
    if not m:
        raise ValueError("bad timestamp " + ts)
    fields = list(m.groups())
    tz = int(fields[7])
    out = bytearray(semi_octets("".join(fields[0:6])))
    tzb = semi_octets("%02d" % tz)[0]
    if fields[6] == "-":
        tzb |= 0x08
    out.append(tzb)
    return bytes(out)


def decode_scts(data):
    d = semi_octets_text(data[:6])
    tzb = data[6]
    sign = "-" if tzb & 0x08 else "+"
    tz = semi_octets_text(bytes([tzb & 0xF7]))
    return "%s/%s/%s,%s:%s:%s%s%s" % (d[0:2], d[2:4], d[4:6], d[6:8], d[8:10], d[10:12], sign, tz)


def encode_user_data(text):
    """(dcs, udl, ud bytes) in GSM 7-bit when possible, else UCS2."""
    sept = gsm_septets(text)
    if sept is not None:
        return 0x00, len(sept), pack_septets(sept)
    ud = text.encode("utf-16-be")
    return 0x08, len(ud), ud


def encode_deliver(sca, sender, text, scts):
    dcs, udl, ud = encode_user_data(text)
    tpdu = bytes([0x04]) + encode_address(sender) + bytes([0x00, dcs]) + encode_scts(scts) + bytes([udl]) + ud
    return (encode_address(sca, True) if sca else b"\x00") + tpdu, len(tpdu)


def encode_submit(sca, dest, text, mr=0):
    dcs, udl, ud = encode_user_data(text)
    tpdu = bytes([0x11, mr & 0xFF]) + encode_address(dest) + bytes([0x00, dcs, 0xAA, udl]) + ud
    return (encode_address(sca, True) if sca else b"\x00") + tpdu, len(tpdu)


def encode_status_report(sca, mr, recipient, scts, dt, status=0):
    tpdu = (bytes([0x06, mr & 0xFF]) + encode_address(recipient) + encode_scts(scts)
            + encode_scts(dt) + bytes([status & 0xFF]))
    return (encode_address(sca, True) if sca else b"\x00") + tpdu, len(tpdu)


def decode_pdu(pdu):
    """Decode an SMS-DELIVER, SMS-SUBMIT or SMS-STATUS-REPORT with service
    centre prefix.

    Returns a dict with kind, number, text, dcs, scts (deliver, report),
    mr (submit, report), dt and status (report)."""
    data = bytes.fromhex(pdu)
    sca_len = data[0]
    pos = 1 + sca_len
    fo = data[pos]
    pos += 1
    mti = fo & 0x03
    out = {}
    if mti == 0:
        out["kind"] = "deliver"
        out["number"], pos = decode_address(data, pos)
        pid, dcs = data[pos], data[pos + 1]
        pos += 2
        out["scts"] = decode_scts(data[pos:pos + 7])
        pos += 7
    elif mti == 1:
        out["kind"] = "submit"
        out["mr"] = data[pos]
        pos += 1
        out["number"], pos = decode_address(data, pos)
        pid, dcs = data[pos], data[pos + 1]
        pos += 2
        vpf = (fo >> 3) & 0x03
        pos += {0: 0, 1: 7, 2: 1, 3: 7}[vpf]
    elif mti == 2:
        out["kind"] = "status-report"
        out["fo"] = fo
        out["mr"] = data[pos]
        out["number"], pos = decode_address(data, pos + 1)
        out["scts"] = decode_scts(data[pos:pos + 7])
        out["dt"] = decode_scts(data[pos + 7:pos + 14])
        out["status"] = data[pos + 14]
        return out
    else:
        raise ValueError("unsupported PDU type %d" % mti)
    del pid
    out["dcs"] = dcs
    udl = data[pos]
    ud = data[pos + 1:]
    udhi = bool(fo & 0x40)
    alphabet = (dcs >> 2) & 0x03 if (dcs & 0xC0) == 0 else 0
    if alphabet == 2:
        skip = (ud[0] + 1) if udhi else 0
        out["text"] = ud[skip:udl].decode("utf-16-be", errors="replace")
    elif alphabet == 1:
        skip = (ud[0] + 1) if udhi else 0
        out["text"] = ud[skip:udl].decode("latin-1")
    else:
        if udhi:
            hlen = ud[0] + 1
            fill = (7 - (hlen * 8) % 7) % 7
            sept = unpack_septets(ud[hlen:], udl - (hlen * 8 + fill) // 7, fill)
        else:
            sept = unpack_septets(ud, udl)
        out["text"] = septets_text(sept)
    return out


def now_scts():
    return time.strftime("%y/%m/%d,%H:%M:%S+00", time.gmtime())
