# Authenticode signatures, checked with osslsigncode against a throw-away certificate authority
# made here. Sourced by tests/stages/windows-test.sh before packages_wine.sh, which builds the
# packages signed with "${signing[@]}" in their environment; uses its $work, fail, step and
# checked. Defines check_signed for the installed files (installer_wine.sh) and
# check_package_signatures, run once packages_wine.sh has built and unpacked the packages:
#   - the installer, the MSI and both programs in the zip carry a signature that osslsigncode
#     verifies against the throw-away authority, and not against another one;
#   - an unsigned program does not pass that check;
#   - the packaging output never shows the password;
#   - a packaging run without a certificate says once that it is unsigned, succeeds, and its
#     installer, MSI and programs carry no signature;
#   - a certificate that is missing, half given, named by a relative path or opened with the
#     wrong password fails the packaging with a message that names the cause, and no package
#     is left.

step "5. a throw-away certificate authority and code-signing certificate"
sign_dir=$work/signing
mkdir -p "$sign_dir"
chmod 700 "$sign_dir"
# Random, never printed: the check of the packaging output below looks for it.
openssl rand -hex 24 >"$sign_dir/password"
certificate_made=false
make_authority() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=VEK720 throw-away test authority $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$sign_dir/$1.key" -out "$sign_dir/$1.pem" 2>>"$sign_dir/openssl.log"
}
if make_authority ca && make_authority other &&
  openssl req -newkey rsa:2048 -nodes -subj "/CN=VEK720 updater developers (test)" \
    -keyout "$sign_dir/signer.key" -out "$sign_dir/signer.csr" 2>>"$sign_dir/openssl.log" &&
  openssl x509 -req -days 2 -in "$sign_dir/signer.csr" -CA "$sign_dir/ca.pem" -CAkey "$sign_dir/ca.key" \
    -CAcreateserial -out "$sign_dir/signer.pem" \
    -extfile <(printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
      extendedKeyUsage=codeSigning) 2>>"$sign_dir/openssl.log" &&
  openssl pkcs12 -export -inkey "$sign_dir/signer.key" -in "$sign_dir/signer.pem" \
    -certfile "$sign_dir/ca.pem" -passout "file:$sign_dir/password" -out "$sign_dir/signer.p12" \
    2>>"$sign_dir/openssl.log"; then
  certificate_made=true
else
  fail "the throw-away certificate: $(tail -n 3 "$sign_dir/openssl.log")"
fi
signing=()
$certificate_made && signing=(VEK_SIGN_PKCS12="$sign_dir/signer.p12" VEK_SIGN_PASSWORD_FILE="$sign_dir/password")

# $1 must carry a signature that verifies against the throw-away authority ($2 names it).
check_signed() {  # file, what
  local output
  if output=$(osslsigncode verify -CAfile "$sign_dir/ca.pem" -in "$1" 2>&1); then
    checked "signed: $2"
  else
    fail "$2 ($1): osslsigncode verify: $(grep -E -i 'fail|error|no signature' <<<"$output" | head -n 3 | tr '\n' ' ')"
  fi
}
# $1 must not pass that check: unsigned, or signed by another authority.
check_not_signed() {  # file, what, CA file
  if osslsigncode verify -CAfile "${3:-$sign_dir/ca.pem}" -in "$1" >/dev/null 2>&1; then
    fail "$2 ($1) passes osslsigncode verify"
  else
    checked "does not verify: $2"
  fi
}
# The password must not show in what a packaging run printed.
check_no_password() {  # log, what
  if grep -qF -- "$(cat "$sign_dir/password")" "$1"; then
    fail "$2 printed the certificate's password"
  else
    checked "no password in the output of $2"
  fi
}

check_package_signatures() {
  step "5. the signatures of the installer, the MSI and the programs, an unsigned package, bad certificates"
  $packages_built && $certificate_made || return
  check_no_password "$work/package.log" "the signed packaging"
  check_signed "$setup" "the installer"
  check_not_signed "$setup" "the installer, against another authority" "$sign_dir/other.pem"
  check_signed "$msi" "the MSI"
  check_not_signed "$msi" "the MSI, against another authority" "$sign_dir/other.pem"
  for program in vek720-update.exe vek720-firmware-update.exe; do
    check_signed "$unpacked/$program" "the zip's $program"
  done
  # The check tells a program nobody signed: the one the build made.
  check_not_signed "$bin/cli/vek720-update.exe" "the build's unsigned vek720-update.exe"

  # Without a certificate: said once for both packages, nothing fails, nothing signed. An
  # empty variable in the environment counts as none, whatever the CMake cache says. zlib
  # instead of LZMA spares the minutes LZMA takes on a loaded machine; what is signed does
  # not depend on it.
  local unsigned=$work/unsigned said
  if ! (cd "$bin" && VEK_SIGN_PKCS12='' VEK_SIGN_PASSWORD_FILE='' cpack -B "$unsigned" \
    -D CPACK_NSIS_COMPRESSOR=zlib) >"$work/unsigned.log" 2>&1; then
    tail -n 20 "$work/unsigned.log"
    fail "cpack without a certificate"
  else
    said=$(grep -c 'UNSIGNED: the Windows programs and the installer are not signed' "$work/unsigned.log")
    if [ "$said" -eq 1 ]; then
      checked "an unsigned packaging says so once"
    else
      fail "an unsigned packaging said $said times that it is unsigned, not once"
    fi
    check_not_signed "$unsigned/${setup##*/}" "the unsigned packaging's installer"
    if [ -f "$unsigned/${msi##*/}" ]; then
      check_not_signed "$unsigned/${msi##*/}" "the unsigned packaging's MSI"
    else
      fail "the packaging without a certificate made no ${msi##*/}"
    fi
    mkdir -p "$unsigned/unpacked"
    unzip -q "$unsigned/${zip##*/}" -d "$unsigned/unpacked" || fail "unzip the unsigned zip"
    check_not_signed "$unsigned/unpacked/${unpacked##*/}/vek720-update.exe" "the unsigned zip's vek720-update.exe"
  fi

  # Bad certificates fail the packaging, saying why; no package is left that looks signed.
  printf 'not-the-password\n' >"$sign_dir/wrong-password"
  local case number=0 pkcs12 password expected status
  for case in "$sign_dir/missing.p12|$sign_dir/password|VEK_SIGN_PKCS12: $sign_dir/missing.p12: no such file" \
    "$sign_dir/signer.p12||VEK_SIGN_PASSWORD_FILE is not set" \
    "signer.p12|$sign_dir/password|VEK_SIGN_PKCS12: signer.p12: give an absolute path" \
    "$sign_dir/signer.p12|$sign_dir/wrong-password|Signing .*vek720-.*\.exe with $sign_dir/signer.p12 failed"; do
    IFS='|' read -r pkcs12 password expected <<<"$case"
    number=$((number + 1))
    (cd "$bin" && VEK_SIGN_PKCS12=$pkcs12 VEK_SIGN_PASSWORD_FILE=$password cpack -G ZIP -B "$work/bad$number") \
      >"$work/bad$number.log" 2>&1
    status=$?
    # CMake wraps its error messages at spaces.
    if [ $status -eq 0 ] || ! tr -s ' \n' ' ' <"$work/bad$number.log" | grep -qE -- "$expected"; then
      fail "VEK_SIGN_PKCS12=$pkcs12 VEK_SIGN_PASSWORD_FILE=$password: exit status $status, expected a failure saying '$expected': $(tail -n 3 "$work/bad$number.log" | tr '\n' ' ')"
    elif compgen -G "$work/bad$number/*.zip" >/dev/null; then
      fail "VEK_SIGN_PKCS12=$pkcs12 VEK_SIGN_PASSWORD_FILE=$password left a zip"
    else
      checked "refused: $expected"
    fi
    check_no_password "$work/bad$number.log" "the packaging with VEK_SIGN_PASSWORD_FILE=$password"
  done
}
