#!/usr/bin/env python3
"""Writes encrypted PDFs, and what qpdf reads in them, to tests/fixtures/pdf/.

Usage: make_encrypted_pdfs.py

LibreOffice (soffice) saves a one-page notice as PDF; qpdf encrypts it with an empty user
password, as permission-restricted files are, under every revision of the standard security
handler: RC4 with 40 and 128-bit keys, RC4 and AES-128 through crypt filters, AES-256 in its
deprecated first form and in its final one. Two more files have a real user password, which
must not open without it.

Beside each crypt_NAME.pdf, crypt_NAME.txt holds one "name value" pair a line: the values of the
encryption dictionary (the crypt filter methods resolved through /CF), the first file ID, the
file key qpdf derives, and the page's content stream and the document title as the file stores
them (encrypted), as qpdf decrypts them and, for the stream, as qpdf decodes it. Byte strings are
in hex; "-" marks a value the file does not have.

The final AES-256 form hashes the password through a number of rounds that the data decides, so
crypt_aes_256_keys.txt adds /U, /UE and the file key of more encryptions of the same file, one
"U UE key" line each, all opening with the empty password.

qpdf draws random salts and LibreOffice stamps the date, so the outputs differ from run to run:
they are made once and committed, and the tests never need qpdf or LibreOffice.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from make_fixtures import libreoffice_profile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "pdf")

USER_PASSWORD = "1234"

# (name, user password, qpdf encryption options). RC4 and the first AES-256 form are refused by
# qpdf unless weak crypto is allowed: files like these are exactly what offices still receive.
VARIANTS = [
    ("rc4_40", "", ["--allow-weak-crypto", "--encrypt", "", "owner", "40", "--"]),
    ("rc4_128", "", ["--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n",
                     "--"]),
    ("rc4_128_v4", "", ["--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n",
                        "--force-V4", "--"]),
    ("aes_128", "", ["--encrypt", "", "owner", "128", "--use-aes=y", "--"]),
    ("aes_128_clear_metadata", "", ["--encrypt", "", "owner", "128", "--use-aes=y",
                                    "--cleartext-metadata", "--"]),
    ("aes_256_r5", "", ["--allow-weak-crypto", "--encrypt", "", "owner", "256", "--force-R5",
                        "--"]),
    ("aes_256", "", ["--encrypt", "", "owner", "256", "--"]),
    ("user_rc4_128", USER_PASSWORD, ["--allow-weak-crypto", "--encrypt", USER_PASSWORD, "owner",
                                     "128", "--use-aes=n", "--"]),
    ("user_aes_256", USER_PASSWORD, ["--encrypt", USER_PASSWORD, "owner", "256", "--"]),
]

NOTICE = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:dc="http://purl.org/dc/elements/1.1/"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta><dc:title>期末教学工作会议通知</dc:title></office:meta>
 <office:body><office:text>
  <text:p>关于召开期末教学工作会议的通知</text:p>
  <text:p>各教研组：定于1月10日下午三点在三楼会议室召开期末教学工作会议，请准时参加。</text:p>
  <text:p>教务处</text:p>
 </office:text></office:body>
</office:document>
"""


def qpdf(password, *args, binary=False):
    result = subprocess.run(["qpdf", "--password=" + password, *args], check=True,
                            capture_output=True)
    return result.stdout if binary else result.stdout.decode("utf-8")


def json_bytes(value):
    """The bytes of a string in qpdf's JSON; it writes random bytes in the binary form."""
    if not value.startswith("b:"):
        sys.exit(f"make_encrypted_pdfs: expected a binary string, got {value!r}; run again")
    return bytes.fromhex(value[2:])


def ref_number(ref):
    return int(ref.split()[0])


def stored_bytes(pdf, offset, stream_length):
    """The bytes of the stream whose object starts at `offset`, exactly as the file has them."""
    start = pdf.index(b"stream", offset) + len(b"stream")
    start += 2 if pdf[start:start + 2] == b"\r\n" else 1
    return pdf[start:start + stream_length]


def hex_string_after(text, key):
    """The hex string that follows /key in the text of a dictionary."""
    match = re.search(rb"/" + key + rb"\s*<([0-9a-fA-F\s]*)>", text)
    if not match:
        sys.exit(f"make_encrypted_pdfs: no hex /{key.decode()} in {text[:200]!r}")
    return bytes.fromhex(re.sub(rb"\s", b"", match.group(1)).decode())


def read_objects(path, password):
    """Every object of the file by its "obj:N G R" name, the trailer and the /Encrypt value."""
    objects = json.loads(qpdf(password, "--json=2", "--json-key=qpdf", path))["qpdf"][1]
    trailer = objects["trailer"]["value"]
    return objects, trailer, objects["obj:" + trailer["/Encrypt"]]["value"]


def file_key(path, password):
    """The file key qpdf derives, in hex."""
    for line in qpdf(password, "--show-encryption-key", "--show-encryption", path).splitlines():
        if line.startswith("Encryption key = "):
            return line.split(" = ")[1]
    sys.exit(f"make_encrypted_pdfs: qpdf shows no key for {path}")


def describe(path, password):
    """The lines of the values file for one encrypted PDF."""
    objects, trailer, encrypt = read_objects(path, password)

    def resolve(ref):
        return objects["obj:" + ref]

    offsets = {}
    for line in qpdf(password, "--show-xref", path).splitlines():
        found = re.match(r"(\d+)/0: uncompressed; offset = (\d+)", line)
        if found:
            offsets[int(found.group(1))] = int(found.group(2))
    with open(path, "rb") as f:
        pdf = f.read()

    def method(key):
        # Where the crypt filter named by /StmF or /StrF is defined, its method is what matters.
        if key not in encrypt:
            return "-"
        name = encrypt[key]
        if name == "/Identity":
            return "Identity"
        return encrypt["/CF"][name]["/CFM"][1:]

    def optional_bytes(key):
        return json_bytes(encrypt[key]).hex() if key in encrypt else "-"

    pages = resolve(resolve(trailer["/Root"])["value"]["/Pages"])["value"]
    contents = resolve(pages["/Kids"][0])["value"]["/Contents"]
    contents = contents[0] if isinstance(contents, list) else contents
    stream_number = ref_number(contents)
    stream_length = resolve(contents)["stream"]["dict"]["/Length"]
    shown = ["--show-object=" + str(stream_number)]
    info_number = ref_number(trailer["/Info"])
    info_end = pdf.index(b"endobj", offsets[info_number])

    lines = [
        ("Filter", encrypt["/Filter"][1:]),
        ("V", encrypt["/V"]),
        ("R", encrypt["/R"]),
        ("Length", encrypt.get("/Length", "-")),
        ("O", optional_bytes("/O")),
        ("U", optional_bytes("/U")),
        ("OE", optional_bytes("/OE")),
        ("UE", optional_bytes("/UE")),
        ("Perms", optional_bytes("/Perms")),
        ("P", encrypt["/P"]),
        ("EncryptMetadata", "false" if encrypt.get("/EncryptMetadata") is False else "true"),
        ("StrF", method("/StrF")),
        ("StmF", method("/StmF")),
        ("ID", json_bytes(trailer["/ID"][0]).hex()),
        ("key", file_key(path, password)),
        ("stream", f"{stream_number} 0"),
        ("stream_stored", stored_bytes(pdf, offsets[stream_number], stream_length).hex()),
        ("stream_decrypted",
         qpdf(password, *shown, "--raw-stream-data", path, binary=True).hex()),
        ("stream_decoded",
         qpdf(password, *shown, "--filtered-stream-data", path, binary=True).hex()),
        ("string", f"{info_number} 0"),
        ("string_stored", hex_string_after(pdf[offsets[info_number]:info_end], b"Title").hex()),
        ("string_decrypted", hex_string_after(
            qpdf(password, "--show-object=" + str(info_number), path).encode(), b"Title").hex()),
    ]
    return "".join(f"{name} {value}\n" for name, value in lines)


def revision_6_keys(plain, work, count):
    """Lines of /U, /UE and the file key of `count` more AES-256 encryptions of one file: each
    draws new salts, so each sends the iterated hash through a different number of rounds."""
    lines = []
    target = os.path.join(work, "aes_256.pdf")
    for _ in range(count):
        subprocess.run(["qpdf", plain, "--encrypt", "", "owner", "256", "--", target], check=True)
        encrypt = read_objects(target, "")[2]
        lines.append(f"{json_bytes(encrypt['/U']).hex()} {json_bytes(encrypt['/UE']).hex()} "
                     f"{file_key(target, '')}\n")
    return "".join(lines)


def main():
    soffice = shutil.which("soffice")
    if not soffice or not shutil.which("qpdf"):
        sys.exit("make_encrypted_pdfs: needs LibreOffice (soffice) and qpdf")
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        profile = libreoffice_profile(work)
        source = os.path.join(work, "notice.fodt")
        with open(source, "w", encoding="utf-8") as out:
            out.write(NOTICE)
        subprocess.run([soffice, profile,
                        "--headless", "--convert-to", "pdf", "--outdir", work, source],
                       check=True, stdout=subprocess.DEVNULL)
        plain = os.path.join(work, "notice.pdf")
        for name, password, options in VARIANTS:
            target = os.path.join(OUT, f"crypt_{name}.pdf")
            # Objects outside object streams, so that the stored bytes can be found by offset.
            subprocess.run(["qpdf", "--object-streams=disable", plain, *options, target],
                           check=True)
            with open(os.path.join(OUT, f"crypt_{name}.txt"), "w", encoding="ascii") as out:
                out.write(describe(target, password))
        with open(os.path.join(OUT, "crypt_aes_256_keys.txt"), "w", encoding="ascii") as out:
            out.write(revision_6_keys(plain, work, 16))


if __name__ == "__main__":
    main()
