/* kzdemux: how the input reaches the library's reader. Pull mode: its
 * read-at callback pulls from upstream. Push mode from a source that seeks
 * in bytes: the same callback, relayed (kzdemux_relay.c). Other push mode:
 * the pushed reader takes the bytes as they come, a stream's after its
 * header, a file's (whatever its family) from its first byte. */
#include <string.h>

#include "kzdemux.h"

#define GST_CAT_DEFAULT kz_demux_debug

/* A stream header's bytes: what KZ_PLAY_OpenStream() takes. */
#define KZ_STREAM_HEADER 64

GstFlowReturn
gst_kz_demux_open_failed (GstKzDemux * demux, int32_t code)
{
  if (code == KZ_ERR_NOT_RECORDING)
    GST_ELEMENT_ERROR (demux, STREAM, WRONG_TYPE, ("Not a recording this library reads"), (NULL));
  else if (code == KZ_ERR_NO_KEY_FRAME)
    GST_ELEMENT_ERROR (demux, STREAM, DEMUX, ("The recording holds no complete frame"),
        ("%s", KZ_ErrorText (code)));
  else
    GST_ELEMENT_ERROR (demux, STREAM, DEMUX, ("The recording cannot be read"), ("%s", KZ_ErrorText (code)));
  return GST_FLOW_ERROR;
}

static void
opened (GstKzDemux * demux)
{
  gst_kz_demux_learn_figures (demux, NULL);
  GST_DEBUG_OBJECT (demux, "family 0x%04x, %dx%d, %u ms, frames %u apart, %u/%u frames a second",
      demux->info.family, demux->info.width, demux->info.height, demux->info.durationMs, demux->info.frameSpan,
      demux->info.frameRateNum, demux->info.frameRateDen);
}

/* ---- pull mode ---------------------------------------------------------- */

static int32_t KZ_CALLBACK
pull_at (KZ_USER user, uint64_t offset, uint8_t * dest, uint32_t size)
{
  GstKzDemux *demux = (GstKzDemux *) user;
  guint32 done = 0;
  /* A source may give fewer bytes than asked before its end. */
  while (done < size && offset + done < demux->input_size) {
    /* Sources that fill a given buffer read straight into the library's. */
    GstBuffer *given = gst_buffer_new_wrapped_full (0, dest + done, size - done, 0, size - done, NULL, NULL);
    GstBuffer *buffer = given;
    GstFlowReturn ret = gst_pad_pull_range (demux->sinkpad, offset + done, size - done, &buffer);
    demux->pull_flow = ret;
    gsize n = 0;
    if (ret == GST_FLOW_OK) {
      n = buffer == given ? gst_buffer_get_size (buffer) : gst_buffer_extract (buffer, 0, dest + done, size - done);
      if (buffer != given)
        gst_buffer_unref (buffer);
    }
    gst_buffer_unref (given);
    if (ret == GST_FLOW_EOS || (ret == GST_FLOW_OK && n == 0))
      break;
    if (ret != GST_FLOW_OK)
      return -1;
    done += (guint32) n;
  }
  return (int32_t) done;
}

gboolean
gst_kz_demux_upstream_size (GstKzDemux * demux, gint64 * size)
{
  return gst_pad_peer_query_duration (demux->sinkpad, GST_FORMAT_BYTES, size) && *size > 0;
}

GstFlowReturn
gst_kz_demux_open_pulled (GstKzDemux * demux)
{
  gint64 size = 0;
  if (!gst_kz_demux_upstream_size (demux, &size)) {
    /* A source that learns its size with its first bytes (a download
     * buffer in front of a network source) tells it once they have come:
     * the first pull waits for them. Only the reading task may wait. */
    GstBuffer *first = NULL;
    GstFlowReturn ret = demux->preparing || demux->push_way == KZ_PUSH_RELAYED ? GST_FLOW_OK : gst_pad_pull_range (demux->sinkpad, 0, 1, &first);
    if (first)
      gst_buffer_unref (first);
    if (ret == GST_FLOW_FLUSHING)
      return ret;
  }
  if (!gst_kz_demux_upstream_size (demux, &size)) {
    GST_ELEMENT_ERROR (demux, STREAM, DEMUX, ("The source does not tell its size"), (NULL));
    return GST_FLOW_ERROR;
  }
  demux->input_size = (guint64) size;
  demux->pull_flow = GST_FLOW_OK;
  KZ_ReadAtCallback read = demux->push_way == KZ_PUSH_RELAYED ? gst_kz_demux_relay_reader () : pull_at;
  int32_t r = KZ_DEMUX_OpenCallbacks (read, (KZ_USER) demux, demux->input_size, &demux->reader);
  if (r != KZ_ERR_NONE) {
    demux->reader = NULL;
    if (demux->pull_flow == GST_FLOW_FLUSHING)
      return GST_FLOW_FLUSHING;
    return gst_kz_demux_open_failed (demux, r);
  }
  opened (demux);
  return GST_FLOW_OK;
}

/* ---- push mode ---------------------------------------------------------- */

/* Reads what is complete; GST_FLOW_OK when more bytes are needed. */
static GstFlowReturn
read_pushed (GstKzDemux * demux)
{
  GstFlowReturn ret;
  while ((ret = gst_kz_demux_read_step (demux)) == GST_FLOW_OK) {
  }
  return ret == GST_FLOW_CUSTOM_SUCCESS ? GST_FLOW_OK : ret;
}

static GstFlowReturn
push_to_reader (GstKzDemux * demux, const guint8 * data, gsize size)
{
  while (size) {
    guint32 n = (guint32) MIN (size, (gsize) G_MAXINT32);
    int32_t r = KZ_DEMUX_Push (demux->reader, data, n);
    if (r != KZ_ERR_NONE) {
      GST_ELEMENT_ERROR (demux, RESOURCE, FAILED, ("The stream's bytes cannot be held"), ("%s", KZ_ErrorText (r)));
      return GST_FLOW_ERROR;
    }
    data += n;
    size -= n;
  }
  return read_pushed (demux);
}

/* A stream header opens a stream, whose chunks follow it; anything else is
 * a file's bytes from its first, whose family the library tells from them.
 * Either way the reader takes the bytes as they come. */
static GstFlowReturn
decide_way (GstKzDemux * demux)
{
  gsize avail = gst_adapter_available (demux->adapter);
  guint8 header[KZ_STREAM_HEADER];
  if (gst_kz_demux_upstream_seeks (demux)) {
    /* Read as filesrc's bytes are: the adapter becomes the relay's window. */
    GST_DEBUG_OBJECT (demux, "pushed input from a source that seeks in bytes: read as if pulled");
    demux->push_way = KZ_PUSH_RELAYED;
    if (!gst_kz_demux_relay_start (demux)) {
      GST_ELEMENT_ERROR (demux, CORE, THREAD, ("The reading task cannot start"), (NULL));
      return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
  }
  if (avail >= KZ_STREAM_HEADER) {
    gst_adapter_copy (demux->adapter, header, 0, KZ_STREAM_HEADER);
    if (KZ_DEMUX_OpenStream (header, KZ_STREAM_HEADER, &demux->reader) == KZ_ERR_NONE) {
      demux->push_way = KZ_PUSH_STREAM;
      gst_adapter_flush (demux->adapter, KZ_STREAM_HEADER);
      avail -= KZ_STREAM_HEADER;
      opened (demux);
    }
  }
  if (demux->push_way != KZ_PUSH_STREAM) {
    int32_t r = KZ_DEMUX_OpenStream (NULL, 0, &demux->reader);
    if (r != KZ_ERR_NONE) {
      demux->reader = NULL;
      return gst_kz_demux_open_failed (demux, r);
    }
    demux->push_way = KZ_PUSH_FILE;
  }
  GST_DEBUG_OBJECT (demux, "pushed input %s", demux->push_way == KZ_PUSH_STREAM ? "as a stream" : "as a file");
  GstFlowReturn ret = GST_FLOW_OK;
  if (avail) {
    const guint8 *rest = gst_adapter_map (demux->adapter, avail);
    ret = push_to_reader (demux, rest, avail);
    gst_adapter_unmap (demux->adapter);
  }
  gst_adapter_clear (demux->adapter);
  return ret;
}

GstFlowReturn
gst_kz_demux_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  (void) pad;
  GstKzDemux *demux = GST_KZ_DEMUX (parent);
  if (demux->upstream_ended) {
    gst_buffer_unref (buffer);
    return GST_FLOW_EOS;
  }
  if (demux->push_way == KZ_PUSH_RELAYED)
    return gst_kz_demux_relay_chain (demux, buffer);
  if (demux->push_way != KZ_PUSH_UNDECIDED) {
    GstMapInfo map;
    if (!gst_buffer_map (buffer, &map, GST_MAP_READ)) {
      gst_buffer_unref (buffer);
      return GST_FLOW_ERROR;
    }
    GstFlowReturn ret = push_to_reader (demux, map.data, map.size);
    gst_buffer_unmap (buffer, &map);
    gst_buffer_unref (buffer);
    return ret;
  }
  gst_adapter_push (demux->adapter, buffer);
  if (gst_adapter_available (demux->adapter) >= KZ_STREAM_HEADER)
    return decide_way (demux);
  return GST_FLOW_OK;
}

GstFlowReturn
gst_kz_demux_end_pushed (GstKzDemux * demux)
{
  /* The input was read to its end already. */
  if (demux->upstream_ended)
    return GST_FLOW_EOS;
  /* Input shorter than a stream header is a (short) file's bytes. */
  if (demux->push_way == KZ_PUSH_UNDECIDED) {
    GstFlowReturn ret = decide_way (demux);
    if (ret != GST_FLOW_OK || demux->push_way == KZ_PUSH_RELAYED)
      return ret;
  }
  demux->upstream_ended = TRUE;
  KZ_DEMUX_EndInput (demux->reader);
  return read_pushed (demux);
}

void
gst_kz_demux_push_reset (GstKzDemux * demux)
{
  gst_adapter_clear (demux->adapter);
  demux->push_way = KZ_PUSH_UNDECIDED;
  demux->upstream_ended = FALSE;
}
