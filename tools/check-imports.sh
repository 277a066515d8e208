#!/usr/bin/env bash
# Fails when a Windows executable imports a DLL that a clean Windows PC does not have.
# The exe ships as one file, so every import must come from the system. Wine carries DLLs such as
# zlib1.dll or libwinpthread-1.dll that a real PC lacks, so passing tests under wine prove nothing
# here; only the import table does.
# Usage: tools/check-imports.sh file.exe...
set -euo pipefail
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# DLLs in System32 of every Windows we support. Lower case; names compare case-insensitively.
allowed=(
  kernel32.dll ntdll.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll ole32.dll
  oleaut32.dll comctl32.dll comdlg32.dll version.dll userenv.dll
  msvcrt.dll ucrtbase.dll
  ws2_32.dll mswsock.dll iphlpapi.dll dnsapi.dll winhttp.dll wininet.dll
  bcrypt.dll crypt32.dll secur32.dll ncrypt.dll rpcrt4.dll dbghelp.dll
)

if (($# == 0)); then
  echo "usage: $0 file.exe..." >&2
  exit 2
fi

status=0
for exe in "$@"; do
  if [[ ! -f "$exe" ]]; then
    echo "check-imports: $exe: no such file" >&2
    status=1
    continue
  fi
  # objdump -p prints one "DLL Name: x.dll" line per imported DLL.
  if ! dump=$("$objdump" -p "$exe"); then
    echo "check-imports: $objdump -p $exe failed" >&2
    status=1
    continue
  fi
  mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump" |
    tr -d '\r' | sort -fu)
  # Every Windows program imports at least KERNEL32; an empty list means the dump was not read.
  if ((${#dlls[@]} == 0)); then
    echo "check-imports: $exe: no import table found" >&2
    status=1
    continue
  fi
  bad=()
  for dll in "${dlls[@]}"; do
    lower=${dll,,}
    ok=0
    # The api-ms-win-* names are API sets that Windows itself resolves; they have no file to ship.
    [[ $lower == api-ms-win-*.dll ]] && ok=1
    for a in "${allowed[@]}"; do
      [[ $lower == "$a" ]] && ok=1 && break
    done
    ((ok)) || bad+=("$dll")
  done
  if ((${#bad[@]})); then
    echo "FAIL $exe imports DLLs that are not part of Windows: ${bad[*]}"
    echo "     all imports: ${dlls[*]}"
    status=1
  else
    echo "ok   $exe imports only system DLLs: ${dlls[*]}"
  fi
done
exit "$status"
