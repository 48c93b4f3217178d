#!/usr/bin/env bash
# Makes the test CA and the loopback server's certificate it signs, valid for
# a hundred years: ca.pem, server.pem (certificate and CA), server.key. Run
# by hand when they are to be made anew; the tests use the files as they are.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 36500 \
    -subj "/CN=quickbench test CA" -keyout "$work/ca.key" -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=localhost" -keyout server.key -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >"$work/ext"
openssl x509 -req -in "$work/server.csr" -CA ca.pem -CAkey "$work/ca.key" -CAserial "$work/ca.srl" -CAcreateserial \
    -days 36500 -extfile "$work/ext" -out "$work/server.crt" 2>/dev/null
cat "$work/server.crt" ca.pem >server.pem
