#!/usr/bin/env bash
# Writes the pairing transcript that pairing_transcript_test.cpp replays: every frame the host
# writes and every notification the controller answers with, for fixed addresses and fixed random
# values. Everything is computed here, the key check block with the openssl command line, so that
# the host's code is checked against an answer it did not produce.
#
#   tests/unit/transport/data/make_pairing_transcript.sh > tests/unit/transport/data/pairing_transcript.json
set -euo pipefail

host_address=d4f0571a2b3c         # most significant byte first
controller_address=98b6e9c1d2e3
host_random=3fa29c04d761e85b12c97e30ab46f588      # R, key exchange
controller_answer=5a1c93e407b26df831c58e49a0762bdf # S, equal to kPairingKeyReference
challenge=c41d70e95a23b8069f4cd1670e923ba5        # C, key check

spaced() { sed 's/../& /g; s/ $//' <<<"$1"; }

reversed() {
    local out="" byte
    for byte in $(spaced "$1"); do out="$byte$out"; done
    printf '%s' "$out"
}

xored() {
    local a b out="" i
    read -ra a <<<"$(spaced "$1")"
    read -ra b <<<"$(spaced "$2")"
    for i in "${!a[@]}"; do out+=$(printf '%02x' $((0x${a[i]} ^ 0x${b[i]}))); done
    printf '%s' "$out"
}

length_byte() { printf '%02x' $((${#1} / 2)); }

binary() {
    local hex=$1 escaped=""
    while [[ -n $hex ]]; do escaped+="\\x${hex:0:2}"; hex=${hex:2}; done
    printf '%b' "$escaped"
}

# One AES-128-ECB block: key hex, plaintext hex.
aes_block() {
    local out
    out=$(binary "$2" | openssl enc -aes-128-ecb -nopad -K "$1" | od -An -tx1 -v | tr -d ' \n')
    [[ ${#out} -eq 32 ]] || { echo "openssl gave '${out}'" >&2; exit 1; }
    printf '%s' "$out"
}

# The invocation itself against FIPS-197 appendix C.1.
[[ $(aes_block 000102030405060708090a0b0c0d0e0f 00112233445566778899aabbccddeeff) == \
   69c4e0d86a7b0430d8cdb78070b4c55a ]] || { echo "openssl AES check failed" >&2; exit 1; }

# Host to controller: command, 91 01, sub-command, 00, payload length, 00 00, payload.
frame() { printf '%s9101%s00%s0000%s' "$1" "$2" "$(length_byte "$3")" "$3"; }

# Controller to host: unrelated leading bytes, command, 01, 00, sub-command, 00, length, 00 00, payload.
answer() { printf '%s%s0100%s00%s0000%s' "$1" "$2" "$3" "$(length_byte "$4")" "$4"; }

host_le=$(reversed "$host_address")
controller_le=$(reversed "$controller_address")
key=$(xored "$host_random" "$controller_answer")
check=$(aes_block "$(reversed "$key")" "$(reversed "$challenge")")

names=("exchange addresses" "exchange keys" "key check" "after key check" "store the bond" "finish")
writes=(
    "$(frame 15 01 "0001$host_le")"
    "$(frame 15 04 "00$host_random")"
    "$(frame 15 02 "00$challenge")"
    "$(frame 15 03 00)"
    "$(frame 03 07 "$host_le$(reversed "$key")")"
    "$(frame 03 09 "")"
)
# Step 2 answers after three stray bytes, step 3 after a header of another sub-command.
notifications=(
    "$(answer "" 15 01 "01$controller_le")"
    "$(answer a5c37e 15 04 "01$controller_answer")"
    "$(answer 15010004 15 02 "01$check")"
    "$(answer "" 15 03 01)"
    "$(answer "" 03 07 01)"
    "$(answer "" 03 09 01)"
)

steps=""
for i in "${!names[@]}"; do
    [[ -n $steps ]] && steps+=$',\n'
    steps+="    {\"name\": \"${names[i]}\", \"write\": \"$(spaced "${writes[i]}")\", \"notify\": \"$(spaced "${notifications[i]}")\"}"
done

cat <<JSON
{
  "hostAddress": "$host_address",
  "controllerAddress": "$controller_address",
  "hostRandom": "$(spaced "$host_random")",
  "controllerAnswer": "$(spaced "$controller_answer")",
  "challenge": "$(spaced "$challenge")",
  "steps": [
$steps
  ],
  "result": {
    "controllerAddress": "$controller_address",
    "pairingKey": "$(spaced "$key")",
    "answerMatchesReference": true,
    "keyConfirmed": true
  }
}
JSON
