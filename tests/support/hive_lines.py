# Prints every key and every value of a registry hive file, one line each (a key's path; a
# value's key path, name, type and hex data), for comparing two stores key for key and value for
# value. Reads the file with hivex, independently of the program and of the simulated machine.
import sys

import hivex

h = hivex.Hivex(sys.argv[1])


def walk(node, path):
    print("K\t%s" % path)
    for v in h.node_values(node):
        t, data = h.value_value(v)
        print("V\t%s\t%s\t%d\t%s" % (path, h.value_key(v), t, data.hex()))
    for child in h.node_children(node):
        walk(child, path + "\\" + h.node_name(child))


walk(h.root(), "")
