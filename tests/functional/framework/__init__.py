"""The functional suites' one framework: the test node as a process (port from its first
line, one stop rule), one JSON-RPC client, a forwarding proxy in front of the node, the
helpers that run wallet processes and the wallet's console on a pseudo-terminal (pexpect,
the one module outside the standard library).

A suite finds it by putting tests/functional on sys.path (its own folder's parent, or
grandparent) and importing `framework.node` and kin."""
