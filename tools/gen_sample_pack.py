#!/usr/bin/env python3
"""Makes the sample pack that the program carries until a community puts its own in resources/.

It writes, under resources/:
  pack-index.json   the pack index (Modrinth index format, keys in byte order, CRLF line ends)
  sample-pack/      the files the index lists, at their pack paths (mods/, resourcepacks/, shaderpacks/)
  Vashmorrow.zip    the community's resource pack

Every file is made here from fixed seeds, so each size and hash in the index is true of the bytes beside
it and the output is the same on every run. Archives are stored uncompressed with fixed times, so they do
not depend on the zlib at hand.

  gen_sample_pack.py [--out DIR] [--check]

--check makes everything in a temporary folder and exits 1 when it differs from DIR.
"""
import argparse
import filecmp
import hashlib
import io
import json
import pathlib
import sys
import tempfile
import zipfile

GAME = "26.3"
LOADER = "0.20.1"
ZIP_TIME = (2026, 1, 1, 0, 0, 0)
ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def seeded_bytes(seed, size):
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}/{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


def short_id(seed):
    digest = hashlib.sha256(seed.encode()).digest()
    return "".join(ALPHABET[b % len(ALPHABET)] for b in digest[:8])


def archive(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.create_system = 3
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    return buffer.getvalue()


def text(value):
    return json.dumps(value, indent=2, sort_keys=True).encode() + b"\n"


def mod_jar(number):
    mod_id = f"sample_mod_{number:02d}"
    meta = {
        "schemaVersion": 1,
        "id": mod_id,
        "version": f"1.{number}.0",
        "name": f"Sample Mod {number:02d}",
        "environment": "*",
        "depends": {"fabricloader": ">=0.16.0", "minecraft": GAME},
    }
    filler = seeded_bytes(mod_id, 200 + (number * 397) % 2800)
    return f"mods/sample-mod-{number:02d}-1.{number}.0.jar", archive([
        ("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\n\r\n"),
        ("fabric.mod.json", text(meta)),
        (f"data/{mod_id}/filler.bin", filler),
    ])


def resource_pack(description, namespace, lang):
    return archive([
        ("pack.mcmeta", text({"pack": {"pack_format": 75, "description": description}})),
        (f"assets/{namespace}/lang/en_us.json", text(lang)),
    ])


def pack_files():
    files = [mod_jar(n) for n in range(1, 29)]
    files.append(("resourcepacks/sample-textures-1.0.zip",
                  resource_pack("Sample textures", "sample_textures", {"sample_textures.hello": "Hello"})))
    files.append(("shaderpacks/sample-shaders-1.0.zip", archive([
        ("shaders/shaders.properties", b"# sample shader pack\nsun=true\n"),
        ("shaders/final.fsh", b"#version 150\nvoid main() {}\n"),
    ])))
    return files


def index_entry(path, data):
    name = path.rsplit("/", 1)[1]
    return {
        "downloads": [f"https://cdn.modrinth.com/data/{short_id(path)}/versions/{short_id(name)}/{name}"],
        "env": {"client": "required", "server": "unsupported"},
        "fileSize": len(data),
        "hashes": {"sha1": hashlib.sha1(data).hexdigest(), "sha512": hashlib.sha512(data).hexdigest()},
        "path": path,
    }


def write(out):
    files = pack_files()
    index = {
        "dependencies": {"fabric-loader": LOADER, "minecraft": GAME},
        "files": [index_entry(path, data) for path, data in files],
        "formatVersion": 1,
        "game": "minecraft",
        "name": "Server pack",
        "versionId": "26.11.19",
    }
    document = json.dumps(index, indent=2, sort_keys=True, ensure_ascii=False).replace("\n", "\r\n") + "\r\n"
    (out / "pack-index.json").write_bytes(document.encode())
    for path, data in files:
        target = out / "sample-pack" / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    community = resource_pack("Vashmorrow community pack (sample)", "vashmorrow",
                              {"vashmorrow.welcome": "Welcome to Vashmorrow"})
    (out / "Vashmorrow.zip").write_bytes(community)


def generated_names(root):
    return sorted(p.relative_to(root) for p in root.rglob("*")
                  if p.is_file() and (p.name in ("pack-index.json", "Vashmorrow.zip") or "sample-pack" in p.parts))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent / "resources")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if not args.check:
        args.out.mkdir(parents=True, exist_ok=True)
        write(args.out)
        return 0
    with tempfile.TemporaryDirectory() as temp:
        fresh = pathlib.Path(temp)
        write(fresh)
        names = generated_names(fresh)
        if names != generated_names(args.out):
            print("the sample pack's files differ from what the generator makes", file=sys.stderr)
            return 1
        for name in names:
            if not filecmp.cmp(fresh / name, args.out / name, shallow=False):
                print(f"{name} differs from what the generator makes", file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
