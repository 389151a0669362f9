#!/bin/sh
# Runs the stand-in backend on the application's built-in loopback origin for a local run.
#   run_local.sh <build dir>          HTTPS on 127.0.0.1:18443 with the test CA
#   run_local.sh <build dir> --plain  plain HTTP on 127.0.0.1:18443
#   ZELK_FAKE_SERVER_COUNT=1000 run_local.sh <build dir>   serves 1,000 servers
# Start the application with the variables printed below.
set -eu
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/testing/fake_backend"
if [ "${2:-}" = "--plain" ]; then
  echo "export ZELK_API_ORIGIN=http://127.0.0.1:18443"
  exec "$bin/zelk_fake_backend" --data "$here/local_run_data.json" --port 18443 --plain
fi
echo "export ZELK_API_CA_FILE=$bin/certs/ca.pem"
exec "$bin/zelk_fake_backend" --data "$here/local_run_data.json" --port 18443 \
  --cert "$bin/certs/server.pem" --key "$bin/certs/server.key"
