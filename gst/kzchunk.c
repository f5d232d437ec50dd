/*
 * Reads the headers of single video chunks and of a PALOR file from memory, and keeps no state
 * between calls. kz_chunk_parse_video clears the result, checks the "00dc" id and then follows one
 * of two layouts: little-endian words for PALOR, packed bit fields for each other family. Both
 * give the frame as an offset and size inside the caller's chunk, so no frame data is copied.
 */
#include "kzchunk.h"

#include <string.h>

/* Most significant bit first, as the recorders pack their frame headers. */
static guint32
read_bits (const guint8 * data, gsize size, guint bit, guint count)
{
  guint32 value = 0;
  for (guint i = 0; i < count; ++i, ++bit) {
    guint byte = bit >> 3;
    /* Bits past the end of the data read as zero. */
    guint32 b = byte < size ? (data[byte] >> (7 - (bit & 7))) & 1 : 0;
    value = (value << 1) | b;
  }
  return value;
}

static gboolean
parse_qfr (const guint8 * c, gsize size, KzVideoChunk * out)
{
  if (size < 32)
    return FALSE;
  /* Fields after the chunk id: flags 2+2, header length 14, frame type 4,
   * extension flag 2 (then two optional 32-bit words), date 48 bits,
   * time stamp 32, frame number 32. */
  const guint8 *h = c + 4;
  gsize n = size - 4;
  guint32 header_length = read_bits (h, n, 4, 14);
  guint32 frame_type = read_bits (h, n, 18, 4);
  guint32 ext = read_bits (h, n, 22, 2);
  /* Bits are counted from the byte after the id. The time stamp starts at bit 24 + 48 = 72, or at
     136 when the extension words are there. */
  guint bit = 24 + (ext ? 64 : 0) + 48;
  if (header_length < 16 || header_length > size)
    return FALSE;
  out->time_stamp = read_bits (h, n, bit, 32);
  out->frame_number = read_bits (h, n, bit + 32, 32);
  out->key = frame_type == 0;
  out->frame_offset = header_length;
  out->frame_size = (guint32) size - header_length;
  return TRUE;
}

static guint32
le32 (const guint8 * p)
{
  return (guint32) p[0] | ((guint32) p[1] << 8) | ((guint32) p[2] << 16) | ((guint32) p[3] << 24);
}

static gboolean
parse_palor (const guint8 * c, gsize size, KzVideoChunk * out)
{
  if (size < 17)
    return FALSE;
  guint32 payload = le32 (c + 12);
  if (payload >= size)
    return FALSE;
  /* The payload ends with the chunk, so its start is counted back: 100 bytes with a payload of 80
     give offset 20. */
  out->frame_offset = (guint32) size - payload;
  out->frame_size = payload;
  out->frame_number = le32 (c + 8);
  out->time_stamp = 0;
  /* Bit 1 of the frame's first byte marks a predicted frame. */
  out->key = (c[out->frame_offset] & 2) == 0;
  return TRUE;
}

gboolean
kz_chunk_parse_video (gint family, const guint8 * chunk, gsize size, KzVideoChunk * out)
{
  memset (out, 0, sizeof *out);
  if (size < 4 || memcmp (chunk, "00dc", 4) != 0)
    return FALSE;
  return family == KZ_FAMILY_PALOR ? parse_palor (chunk, size, out) : parse_qfr (chunk, size, out);
}

guint32
kz_chunk_audio_header_size (gint family)
{
  return family == KZ_FAMILY_PALOR ? 8 : 12;
}

gboolean
kz_chunk_parse_palor_header (const guint8 * header, gsize size, KzPalorHeader * out)
{
  if (size < 64 || memcmp (header, "PALORQFR", 8) != 0)
    return FALSE;
  out->frame_ms = le32 (header + 20) ? 40 : 33;
  out->has_sound = le32 (header + 32) == 2;
  return TRUE;
}
