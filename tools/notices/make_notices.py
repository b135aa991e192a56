#!/usr/bin/env python3
"""Writes resources/notices/THIRD-PARTY-NOTICES.txt from the licence texts of the packages the build uses.

The notices must carry the full licence texts of what the binary contains, so they are taken from the
machine's own package documentation (Debian copyright files and common licences) and the DM Sans package,
not retyped. Run it after a dependency changes and commit the result; the build only reads the text.
"""
import pathlib
import sys

DOC = pathlib.Path("/usr/share/doc")
COMMON = pathlib.Path("/usr/share/common-licenses")
RULE = "=" * 78


def stanza(package, name):
    """The body of the stand-alone 'License: name' paragraph of a package's machine-readable copyright file."""
    lines = (DOC / package / "copyright").read_text(encoding="utf-8").splitlines()
    for i, line in enumerate(lines):
        if line.strip() == "License: " + name:
            body = []
            for follow in lines[i + 1:]:
                if not follow.startswith(" "):
                    break
                text = follow[1:].rstrip()
                body.append("" if text == "." else text)
            if body:
                return "\n".join(body).strip("\n")
    sys.exit(f"make_notices: no licence paragraph '{name}' in {package}")


def section(number, title, copyright_lines, licence_name, licence_text, subsections=()):
    out = [RULE, f"{number}. {title}", RULE, ""]
    out += copyright_lines
    out += ["", f"Licence: {licence_name}", "", licence_text.strip("\n"), ""]
    for sub in subsections:
        out += sub
    return out


def subsection(title, copyright_lines, licence_name, licence_text):
    return [f"-- {title} --", ""] + copyright_lines + ["", f"Licence: {licence_name}", "", licence_text.strip("\n"), ""]


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    dm_sans = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                           pathlib.Path.home() / ".cache/orvane/fonts/dm-sans-0.4.2/OFL.txt")
    apache = (COMMON / "Apache-2.0").read_text(encoding="utf-8")
    gpl3 = (COMMON / "GPL-3").read_text(encoding="utf-8")

    contents = [
        "1. libsodium (ISC License)",
        "2. JUCE (GNU General Public License v3; ISC License for its core modules),",
        "   with the system libraries it links: libFLAC, Ogg Vorbis, zlib, libpng, libjpeg-turbo,",
        "   curl and OpenSSL",
        "3. DM Sans typeface (SIL Open Font License 1.1)",
        "4. Roboto Condensed typeface (Apache License 2.0)",
    ]
    out = [
        "ZQ-T42 VCA Comp by Orvane - Third-party notices",
        RULE,
        "",
        "ZQ-T42 VCA Comp includes the software and fonts listed below. Their licences require",
        "that the following notices and licence texts accompany the product.",
        "",
        "Contents",
        "",
    ] + contents + [""]

    out += section(1, "libsodium", ["Copyright (c) 2013-2023 Frank Denis <j at pureftpd dot org>",
                                    "Used for the Ed25519 signature check of the update list."],
                   "ISC License", stanza("libsodium23", "ISC"))

    juce_subs = [
        subsection("libFLAC (linked by JUCE)", ["Copyright (C) 2000-2009 Josh Coalson",
                                                "Copyright (C) 2011-2022 Xiph.Org Foundation"],
                   "BSD 3-Clause License", stanza("libflac12", "BSD-3-clause")),
        subsection("Ogg Vorbis (linked by JUCE)", ["Copyright (c) 2002-2020 Xiph.org Foundation"],
                   "BSD 3-Clause License", stanza("libvorbis0a", "BSD-3-Clause")),
        subsection("zlib (linked by JUCE)", ["Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler"],
                   "zlib License", stanza("zlib1g", "Zlib")),
        subsection("libpng (linked by JUCE)", ["Copyright (c) 1995-2022 The PNG Reference Library Authors"],
                   "PNG Reference Library License version 2", stanza("libpng16-16", "libpng")),
        subsection("libjpeg-turbo (linked by JUCE)",
                   ["This software is based in part on the work of the Independent JPEG Group.",
                    "Copyright (C) 1991-2020 Thomas G. Lane, Guido Vollbeding",
                    "Copyright (C) 2009-2022 D. R. Commander and the libjpeg-turbo Project"],
                   "IJG License, BSD 3-Clause License and zlib License",
                   stanza("libjpeg62-turbo", "BSD-BY-LC-NE") + "\n\n" + stanza("libjpeg62-turbo", "BSD-3-clause")
                   + "\n\n" + stanza("libjpeg62-turbo", "Zlib")),
        subsection("curl (linked by JUCE for HTTPS)",
                   ["Copyright (c) 1996-2022 Daniel Stenberg, <daniel@haxx.se>, and many contributors"],
                   "curl License", stanza("libcurl4", "curl")),
        subsection("OpenSSL (TLS for curl)", ["Copyright (c) 1998-2023 The OpenSSL Project Authors"],
                   "Apache License 2.0 (full text in section 4)", "See the Apache License, Version 2.0, in section 4."),
    ]
    out += section(2, "JUCE", ["Copyright (c) 2022 - Raw Material Software Limited",
                               "JUCE 7.0.5. Its core modules (juce_core, juce_events, juce_audio_basics and",
                               "juce_audio_devices) are under the ISC License; the other modules are under the",
                               "GNU General Public License version 3."],
                   "ISC License (core modules)",
                   stanza("juce-modules-source", "ISC") + "\n\n"
                   + "Licence: GNU General Public License version 3 (other modules)\n\n" + gpl3,
                   juce_subs)
    out += section(3, "DM Sans typeface", ["Copyright 2014 The DM Sans Project Authors (https://github.com/googlefonts/dm-fonts)"],
                   "SIL Open Font License 1.1",
                   "\n".join(dm_sans.read_text(encoding="utf-8").splitlines()[2:]))
    out += section(4, "Roboto Condensed typeface", ["Copyright 2011 Google Inc. All Rights Reserved."],
                   "Apache License 2.0", apache)

    text = "\n".join(line.rstrip() for line in out).rstrip("\n") + "\n"
    target = root / "resources" / "notices" / "THIRD-PARTY-NOTICES.txt"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text(text, encoding="utf-8")
    print(f"{target}: {len(text.encode('utf-8'))} bytes")


if __name__ == "__main__":
    main()
