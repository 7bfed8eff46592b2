# Prints the machine's next boot as a BCD store file holds it, read with python3-hivex (a reader
# independent of the program and of the simulated machine): the boot manager's one-time boot
# sequence, the WinPE loader it names with its RAM disk device, and the RAM disk options.
#
#   demo-show-entry.py STORE-FILE
import struct
import sys
import uuid

import hivex

BOOT_MANAGER = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}"
h = hivex.Hivex(sys.argv[1])


def child(node, name):
    for c in h.node_children(node):
        if h.node_name(c).lower() == name.lower():
            return c
    return None


def objects():
    return child(h.root(), "Objects")


def element(guid, number):
    obj = child(objects(), guid)
    elements = obj and child(obj, "Elements")
    key = elements and child(elements, number)
    if not key:
        return None
    for v in h.node_values(key):
        if h.value_key(v) == "Element":
            return h.value_value(v)
    return None


def text(value):
    return value[1].decode("utf-16-le").split("\0")[0] if value else "(none)"


def strings(value):
    return [s for s in value[1].decode("utf-16-le").split("\0") if s] if value else []


def guid(raw):
    return "{%s}" % uuid.UUID(bytes_le=bytes(raw))


def object_type(guid_text):
    obj = child(objects(), guid_text)
    desc = obj and child(obj, "Description")
    for v in h.node_values(desc) if desc else []:
        if h.value_key(v) == "Type":
            return "0x%08X" % struct.unpack("<I", h.value_value(v)[1][:4])[0]
    return "(none)"


print("store: %s (root key %s)" % (sys.argv[1], h.node_name(h.root())))
sequence = strings(element(BOOT_MANAGER, "24000002"))
order = strings(element(BOOT_MANAGER, "24000001"))
timeout = element(BOOT_MANAGER, "25000004")
print("boot manager: one-time boot sequence %s" % (" ".join(sequence) or "(none)"))
print("              timeout %s s, display order %s" % (
    struct.unpack("<Q", timeout[1][:8])[0] if timeout else "(none)", " ".join(order)))
if not sequence:
    sys.exit(1)

entry = sequence[0]
print("next boot %s" % entry)
print("  type             %s" % object_type(entry))
print("  description      %s" % text(element(entry, "12000004")))
device = element(entry, "11000001")
if device and len(device[1]) >= 0x8C:
    raw = device[1]
    options = guid(raw[0:16])
    image = raw[0x8C:].decode("utf-16-le").split("\0")[0]
    flag = struct.unpack("<I", raw[0x68:0x6C])[0]
    print("  device           ramdisk=[partition %s on disk %s (%s)]%s,%s" % (
        guid(raw[0x54:0x64]), guid(raw[0x6C:0x7C]) if flag == 0 else raw[0x6C:0x70].hex(),
        "GPT" if flag == 0 else "MBR", image, options))
    print("  osdevice         %s" % ("the same" if element(entry, "21000001") == device
                                    else "different"))
    print("  systemroot       %s" % text(element(entry, "22000002")))
    print("  winpe            %s" % (element(entry, "26000022")[1].hex()
                                    if element(entry, "26000022") else "(none)"))
    print("ramdisk options %s (type %s)" % (options, object_type(options)))
    print("  ramdisksdipath   %s" % text(element(options, "32000004")))
    sdi = element(options, "31000003")
    if sdi and len(sdi[1]) >= 0x48:
        print("  ramdisksdidevice partition %s" % guid(sdi[1][0x20:0x30]))
record = child(child(objects(), entry), "Brackwell")
if record:
    for v in h.node_values(record):
        t, data = h.value_value(v)
        shown = data.decode("utf-16-le").rstrip("\0") if t == 1 else \
            str(struct.unpack("<I", data[:4])[0]) if t == 4 else data.hex()
        print("  record %-9s %s" % (h.value_key(v), shown))
