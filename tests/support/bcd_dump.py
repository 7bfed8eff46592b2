# Prints every value of a registry hive file, one per line: key path, value name, type, hex data.
# Used by the boot tests as a reader independent of the program and of the simulated machine.
import sys

import hivex

h = hivex.Hivex(sys.argv[1])


def walk(node, path):
    for v in h.node_values(node):
        t, data = h.value_value(v)
        print("V\t%s\t%s\t%d\t%s" % (path, h.value_key(v), t, data.hex()))
    for child in h.node_children(node):
        walk(child, path + "\\" + h.node_name(child))


root = h.root()
print("R\t%s" % h.node_name(root))
walk(root, "")
