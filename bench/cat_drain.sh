#!/usr/bin/env bash
# The drain baseline: runs the server with its standard output and standard error each read by a
# cat into /dev/null, the cheapest reader the system has.
exec "$@" > >(exec cat > /dev/null) 2> >(exec cat > /dev/null)
