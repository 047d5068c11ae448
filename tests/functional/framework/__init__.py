"""The functional suites' one framework: the test node as a process (port from its first
line, one stop rule), one JSON-RPC client, a forwarding proxy in front of the node, and the
helpers that run wallet processes. Standard library only.

A suite finds it by putting tests/functional on sys.path (its own folder's parent, or
grandparent) and importing `framework.node` and kin."""
