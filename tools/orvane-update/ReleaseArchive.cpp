/*
 * Checks a gzip-compressed tar archive as a stream, without unpacking anything. It reads each
 * 512-byte header in turn, verifies its checksum, and then consumes or skips the data that follows
 * it. GNU long-name records set the next entry's name, and pax records are read and discarded. The
 * first real entry fixes the top folder, and an early BUILD-INFO file directly inside it is parsed
 * into key-value pairs. The walk ends at the first all-zero block, or stops with a message in
 * ArchiveHead::error.
 */
#include "ReleaseArchive.h"

#include <algorithm>


namespace orvanetool
{
namespace
{
constexpr int kBlock = 512;
constexpr int kMaxHeadEntries = 16;
constexpr int kMaxEntries = 100000;
constexpr int kMaxRecordBytes = 4096;

// Tar name fields are NUL-padded but not NUL-terminated when full, so the copy stops at the first
// NUL or after length bytes, whichever comes first.
juce::String field (const char* header, int offset, int length)
{
    int end = 0;

    while (end < length && header[offset + end] != 0)
        ++end;

    return juce::String::fromUTF8 (header + offset, end);
}

/** An octal number field; -1 when it is not one (base-256 sizes never occur in a release's first entries). */
juce::int64 octal (const char* header, int offset, int length)
{
    juce::int64 value = 0;
    bool any = false;

    for (int i = 0; i < length; ++i)
    {
        const auto c = header[offset + i];

        // Leading NULs and spaces are skipped, and the first one after a digit ends the number:
        // "00000001750\0" gives 1000. The 2^40 guard keeps value * 8 from overflowing.
        if (c == 0 || c == ' ')
        {
            if (any)
                break;
            continue;
        }

        if (c < '0' || c > '7' || value > (juce::int64 (1) << 40))
            return -1;

        value = value * 8 + (c - '0');
        any = true;
    }

    return any ? value : -1;
}

bool checksumMatches (const char* header)
{
    juce::int64 sum = 0;

    // This is the tar checksum: the unsigned sum of all 512 bytes, with the checksum field itself
    // counted as eight spaces.
    for (int i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char> (header[i]);

    return sum == octal (header, 148, 8);
}

bool readFully (juce::InputStream& in, void* dest, int bytes)
{
    return in.read (dest, bytes) == bytes;
}

bool skip (juce::InputStream& in, juce::int64 bytes)
{
    char buffer[16384];

    while (bytes > 0)
    {
        const auto piece = static_cast<int> (juce::jmin<juce::int64> (bytes, sizeof (buffer)));

        if (!readFully (in, buffer, piece))
            return false;

        bytes -= piece;
    }

    return true;
}
} // namespace

ArchiveHead readArchiveHead (const juce::File& archive)
{
    ArchiveHead head;
    juce::FileInputStream file (archive);

    if (!file.openedOk())
    {
        head.error = "could not read " + archive.getFullPathName();
        return head;
    }

    juce::GZIPDecompressorInputStream in (&file, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::String longName;
    bool hasRecord = false;

    // Every entry is walked to the end-of-archive blocks: a file cut short, or not gzip and tar at all, is no
    // release.
    for (int entry = 0; entry < kMaxEntries; ++entry)
    {
        char header[kBlock];

        if (!readFully (in, header, kBlock))
        {
            head.error = entry == 0 ? "it is not a gzip-compressed tar archive" : "it ends early";
            return head;
        }

        // A single all-zero block is taken as the end of the archive, and a BUILD-INFO must have
        // been seen by then.
        if (std::all_of (header, header + kBlock, [] (char c) { return c == 0; }))
        {
            if (!hasRecord)
                head.error = "it holds no BUILD-INFO among its first entries";

            return head;
        }

        if (!checksumMatches (header))
        {
            head.error = entry == 0 ? "it is not a gzip-compressed tar archive" : "an entry is damaged";
            return head;
        }

        const auto size = octal (header, 124, 12);
        const auto type = header[156];
        // Data occupies whole blocks, so a size of 1000 is followed by 1024 bytes and a size of 0
        // by none.
        const auto padded = (size + kBlock - 1) / kBlock * kBlock;

        if (size < 0)
        {
            head.error = "it is not a gzip-compressed tar archive";
            return head;
        }

        // A GNU long name or a pax record describes the entry after it.
        if (type == 'L' || type == 'x' || type == 'g')
        {
            if (size > kMaxRecordBytes)
            {
                head.error = "an entry's name is too long";
                return head;
            }

            juce::MemoryBlock data (static_cast<size_t> (padded));

            if (!readFully (in, data.getData(), static_cast<int> (padded)))
            {
                head.error = "it ends early";
                return head;
            }

            // The long name's size counts its trailing NUL, hence size - 1 characters; the
            // contents of pax records are never used.
            if (type == 'L')
                longName = juce::String::fromUTF8 (static_cast<const char*> (data.getData()),
                                                   static_cast<int> (juce::jmax<juce::int64> (size - 1, 0)));
            continue;
        }

        auto name = longName.isNotEmpty() ? longName : field (header, 0, 100);
        longName.clear();

        // The prefix field is joined on only when the magic reads exactly "ustar" up to a NUL.
        if (field (header, 257, 6) == "ustar" && field (header, 345, 155).isNotEmpty())
            name = field (header, 345, 155) + "/" + name;

        // entry also counts long-name and pax records, so the first real entry is still checked
        // here while topFolder is empty. It must be a directory such as "name/" with no further
        // slash.
        if (entry == 0 || head.topFolder.isEmpty())
        {
            if (type != '5' || !name.endsWith ("/") || name.dropLastCharacters (1).containsChar ('/'))
            {
                head.error = "it does not unpack into one folder";
                return head;
            }

            head.topFolder = name.dropLastCharacters (1);
        }
        else if (name == head.topFolder + "/BUILD-INFO" && (type == '0' || type == 0) && entry < kMaxHeadEntries)
        {
            // This branch is reached only for topFolder/BUILD-INFO as a regular file among the
            // first 16 headers, records included. A later one falls to the branches below and is
            // skipped as an ordinary file, which leaves hasRecord false.
            if (size > kMaxRecordBytes)
            {
                head.error = "its BUILD-INFO is too large";
                return head;
            }

            juce::MemoryBlock data (static_cast<size_t> (padded));

            if (!readFully (in, data.getData(), static_cast<int> (padded)))
            {
                head.error = "it ends early";
                return head;
            }

            const auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), static_cast<int> (size));

            // Each non-blank line splits at its first space, so "version 1.2.0" gives key
            // "version" and value "1.2.0". A line without a space becomes a key with an empty
            // value, and a repeated key keeps its last value.
            for (const auto& line : juce::StringArray::fromLines (text))
                if (line.trim().isNotEmpty())
                    head.buildInfo.set (line.upToFirstOccurrenceOf (" ", false, false).trim(),
                                        line.fromFirstOccurrenceOf (" ", false, false).trim());

            hasRecord = true;
            // The data has already been read, so the skip at the end of the loop must not run for
            // this entry.
            continue;
        }
        else if (!name.startsWith (head.topFolder + "/") || name.contains ("/../") || name.endsWith ("/.."))
        {
            // Names outside topFolder, or with a .. component, end the walk, so nothing can unpack
            // beside the folder.
            head.error = "it does not unpack into one folder";
            return head;
        }
        else if (type != '0' && type != 0 && type != '5')
        {
            // Every type other than a regular file ('0' or NUL) or a directory ('5') is refused.
            head.error = "it holds links or special files";
            return head;
        }

        if (!skip (in, padded))
        {
            head.error = "it ends early";
            return head;
        }
    }

    head.error = "it holds too many entries";
    return head;
}

} // namespace orvanetool
