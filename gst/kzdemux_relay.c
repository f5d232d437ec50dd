/* kzdemux: pushed input from a source that seeks in bytes (souphttpsrc on
 * a server that answers ranges), read as if pulled. The reader runs on a
 * task of its own with the read-at callback of pull mode; the callback
 * takes the bytes from a window of what was pushed and, for an offset the
 * window will not reach, sends a flushing byte seek upstream and waits for
 * its segment. So duration and seeks are those of the file: the same
 * reader, on the same bytes. */
#include "kzdemux.h"

#define GST_CAT_DEFAULT kz_demux_debug

/* Bytes kept behind the last read (a reader looks back at its file's
 * start while it opens) and pushed bytes held ahead of it. */
#define KZ_RELAY_BEHIND (256 * 1024)
#define KZ_RELAY_AHEAD (1024 * 1024)
/* An offset this far past what has come is sought rather than streamed to. */
#define KZ_RELAY_SEEK_GAP (256 * 1024)
/* A source that gives nothing for this long has stalled: a read error. */
#define KZ_RELAY_STALL (20 * G_TIME_SPAN_SECOND)

void
gst_kz_demux_relay_init (GstKzDemux * demux)
{
  g_mutex_init (&demux->relay.lock);
  g_cond_init (&demux->relay.moved);
  g_rec_mutex_init (&demux->relay.task_lock);
}

void
gst_kz_demux_relay_clear (GstKzDemux * demux)
{
  KzRelay *relay = &demux->relay;
  g_assert (relay->task == NULL);
  g_mutex_clear (&relay->lock);
  g_cond_clear (&relay->moved);
  g_rec_mutex_clear (&relay->task_lock);
}

gboolean
gst_kz_demux_upstream_seeks (GstKzDemux * demux)
{
  GstQuery *query = gst_query_new_seeking (GST_FORMAT_BYTES);
  gboolean seekable = FALSE;
  if (gst_pad_peer_query (demux->sinkpad, query))
    gst_query_parse_seeking (query, NULL, &seekable, NULL, NULL);
  gst_query_unref (query);
  gint64 size = 0;
  return seekable && gst_kz_demux_upstream_size (demux, &size);
}

static void
relay_loop (gpointer data)
{
  GstKzDemux *demux = GST_KZ_DEMUX (data);
  if (!gst_kz_demux_reading_turn (demux))
    gst_task_pause (demux->relay.task);
}

gboolean
gst_kz_demux_relay_start (GstKzDemux * demux)
{
  KzRelay *relay = &demux->relay;
  g_mutex_lock (&relay->lock);
  relay->window_offset = relay->want = relay->segment_start;
  relay->stream_pos = relay->window_offset + gst_adapter_available (demux->adapter);
  relay->awaiting_segment = relay->upstream_eos = relay->interrupted = relay->stopping = FALSE;
  g_mutex_unlock (&relay->lock);
  if (relay->task == NULL) {
    relay->task = gst_task_new (relay_loop, demux, NULL);
    gst_object_set_name (GST_OBJECT (relay->task), "kzdemux-relay");
    gst_task_set_lock (relay->task, &relay->task_lock);
  }
  return gst_task_start (relay->task);
}

/* Called with the lock held: drops the window's bytes before offset. */
static void
forget_before (GstKzDemux * demux, guint64 offset)
{
  KzRelay *relay = &demux->relay;
  if (offset <= relay->window_offset)
    return;
  gsize n = (gsize) MIN (offset - relay->window_offset, (guint64) gst_adapter_available (demux->adapter));
  gst_adapter_flush (demux->adapter, n);
  relay->window_offset += n;
}

/* Called with the lock held, which it lets go while upstream seeks. */
static gboolean
seek_upstream (GstKzDemux * demux, guint64 offset)
{
  KzRelay *relay = &demux->relay;
  GST_DEBUG_OBJECT (demux, "byte seek upstream to %" G_GUINT64_FORMAT " (the window holds %" G_GUINT64_FORMAT
      " to %" G_GUINT64_FORMAT ")", offset, relay->window_offset, relay->stream_pos);
  relay->awaiting_segment = TRUE;
  relay->flushed_since_seek = FALSE;
  gst_adapter_clear (demux->adapter);
  relay->window_offset = relay->stream_pos = relay->want = offset;
  g_mutex_unlock (&relay->lock);
  GstEvent *seek = gst_event_new_seek (1.0, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
      GST_SEEK_TYPE_SET, (gint64) offset, GST_SEEK_TYPE_NONE, -1);
  gboolean ok = gst_pad_push_event (demux->sinkpad, seek);
  g_mutex_lock (&relay->lock);
  return ok;
}

static int32_t KZ_CALLBACK
relay_at (KZ_USER user, uint64_t offset, uint8_t * dest, uint32_t size)
{
  GstKzDemux *demux = (GstKzDemux *) user;
  KzRelay *relay = &demux->relay;
  guint32 done = 0;
  demux->pull_flow = GST_FLOW_OK;
  g_mutex_lock (&relay->lock);
  gint64 deadline = g_get_monotonic_time () + KZ_RELAY_STALL;
  while (done < size && offset + done < demux->input_size) {
    guint64 at = offset + done;
    if (relay->interrupted || relay->stopping) {
      demux->pull_flow = GST_FLOW_FLUSHING;
      break;
    }
    gboolean current = !relay->awaiting_segment && !relay->upstream_flushing;
    if (current && at >= relay->window_offset && at < relay->stream_pos) {
      guint32 n = (guint32) MIN ((guint64) (size - done), relay->stream_pos - at);
      gst_adapter_copy (demux->adapter, dest + done, (gsize) (at - relay->window_offset), n);
      done += n;
      relay->want = at + n;
      if (relay->want > relay->window_offset + KZ_RELAY_BEHIND)
        forget_before (demux, relay->want - KZ_RELAY_BEHIND);
      g_cond_broadcast (&relay->moved);
      deadline = g_get_monotonic_time () + KZ_RELAY_STALL;
      continue;
    }
    if (current && relay->upstream_eos && at >= relay->stream_pos) {
      demux->pull_flow = GST_FLOW_EOS;
      break;
    }
    if (current && (at < relay->window_offset || at > relay->stream_pos + KZ_RELAY_SEEK_GAP)) {
      if (!seek_upstream (demux, at)) {
        GST_WARNING_OBJECT (demux, "upstream refused a byte seek to %" G_GUINT64_FORMAT, at);
        demux->pull_flow = GST_FLOW_ERROR;
        break;
      }
      continue;
    }
    if (current) {
      /* Just ahead of what has come: streamed to. */
      if (at > KZ_RELAY_BEHIND)
        forget_before (demux, at - KZ_RELAY_BEHIND);
      relay->want = at;
      g_cond_broadcast (&relay->moved);
    }
    if (!g_cond_wait_until (&relay->moved, &relay->lock, deadline)) {
      GST_WARNING_OBJECT (demux, "the source stalled at %" G_GUINT64_FORMAT, at);
      demux->pull_flow = GST_FLOW_ERROR;
      break;
    }
  }
  g_mutex_unlock (&relay->lock);
  if (demux->pull_flow == GST_FLOW_FLUSHING || demux->pull_flow == GST_FLOW_ERROR)
    return -1;
  return (int32_t) done;
}

KZ_ReadAtCallback
gst_kz_demux_relay_reader (void)
{
  return relay_at;
}

GstFlowReturn
gst_kz_demux_relay_chain (GstKzDemux * demux, GstBuffer * buffer)
{
  KzRelay *relay = &demux->relay;
  g_mutex_lock (&relay->lock);
  /* Held back while the reader is far behind; a flush or a stop ends it. */
  while (!relay->upstream_flushing && !relay->stopping && !relay->awaiting_segment &&
      relay->stream_pos > relay->want + KZ_RELAY_AHEAD)
    g_cond_wait (&relay->moved, &relay->lock);
  GstFlowReturn ret = GST_FLOW_OK;
  if (relay->upstream_flushing || relay->stopping) {
    ret = GST_FLOW_FLUSHING;
    gst_buffer_unref (buffer);
  } else if (relay->awaiting_segment) {
    gst_buffer_unref (buffer);      /* from before the seek */
  } else {
    gsize n = gst_buffer_get_size (buffer);
    gboolean empty = gst_adapter_available (demux->adapter) == 0;
    gst_adapter_push (demux->adapter, buffer);
    if (empty) {
      relay->window_offset = relay->stream_pos;
      /* The reader waits further on: the bytes before are not needed. */
      if (relay->want > relay->stream_pos)
        forget_before (demux, MIN (relay->want, relay->stream_pos + n));
    }
    relay->stream_pos += n;
    g_cond_broadcast (&relay->moved);
  }
  g_mutex_unlock (&relay->lock);
  return ret;
}

gboolean
gst_kz_demux_relay_event (GstKzDemux * demux, GstEvent * event)
{
  KzRelay *relay = &demux->relay;
  if (GST_EVENT_TYPE (event) == GST_EVENT_SEGMENT) {
    /* Where upstream's bytes start: kept for the first, applied after a seek. */
    const GstSegment *segment;
    gst_event_parse_segment (event, &segment);
    if (segment->format != GST_FORMAT_BYTES)
      return FALSE;
    g_mutex_lock (&relay->lock);
    if (demux->push_way != KZ_PUSH_RELAYED)
      relay->segment_start = segment->start;
    /* Only the segment of the reader's own seek moves the window: upstream
     * sends its segment again whenever its other sticky events change. */
    if (demux->push_way == KZ_PUSH_RELAYED && relay->awaiting_segment && relay->flushed_since_seek) {
      gst_adapter_clear (demux->adapter);
      relay->window_offset = relay->stream_pos = segment->start;
      relay->awaiting_segment = relay->upstream_eos = FALSE;
      g_cond_broadcast (&relay->moved);
    }
    g_mutex_unlock (&relay->lock);
    gst_event_unref (event);
    return TRUE;
  }
  if (demux->push_way != KZ_PUSH_RELAYED)
    return FALSE;
  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
      /* Upstream flushes for the reader's own byte seeks: nothing of it
       * goes downstream. */
      g_mutex_lock (&relay->lock);
      relay->upstream_flushing = GST_EVENT_TYPE (event) == GST_EVENT_FLUSH_START;
      if (!relay->upstream_flushing)
        relay->flushed_since_seek = TRUE;
      g_cond_broadcast (&relay->moved);
      g_mutex_unlock (&relay->lock);
      break;
    case GST_EVENT_EOS:
      /* The reader tells the end; an end from before a seek is stale. */
      g_mutex_lock (&relay->lock);
      if (!relay->awaiting_segment)
        relay->upstream_eos = TRUE;
      g_cond_broadcast (&relay->moved);
      g_mutex_unlock (&relay->lock);
      break;
    default:
      /* Upstream's other events (its response headers with each seek) go
       * on; that the pads flush for a seek of kzdemux's own is no failure
       * of upstream's stream. */
      gst_pad_event_default (demux->sinkpad, GST_OBJECT (demux), event);
      return TRUE;
  }
  gst_event_unref (event);
  return TRUE;
}

static void
set_interrupted (GstKzDemux * demux, gboolean interrupted)
{
  g_mutex_lock (&demux->relay.lock);
  demux->relay.interrupted = interrupted;
  g_cond_broadcast (&demux->relay.moved);
  g_mutex_unlock (&demux->relay.lock);
}

void
gst_kz_demux_relay_hold (GstKzDemux * demux)
{
  set_interrupted (demux, TRUE);
  gst_task_pause (demux->relay.task);
  g_rec_mutex_lock (&demux->relay.task_lock);
  set_interrupted (demux, FALSE);
}

void
gst_kz_demux_relay_release (GstKzDemux * demux)
{
  g_mutex_lock (&demux->relay.lock);
  gboolean stopping = demux->relay.stopping;
  g_mutex_unlock (&demux->relay.lock);
  if (!stopping)
    gst_task_start (demux->relay.task);
  g_rec_mutex_unlock (&demux->relay.task_lock);
}

void
gst_kz_demux_relay_stop (GstKzDemux * demux)
{
  KzRelay *relay = &demux->relay;
  g_mutex_lock (&relay->lock);
  relay->stopping = TRUE;
  g_cond_broadcast (&relay->moved);
  g_mutex_unlock (&relay->lock);
  if (relay->task)
    gst_task_stop (relay->task);
}

void
gst_kz_demux_relay_join (GstKzDemux * demux)
{
  KzRelay *relay = &demux->relay;
  if (relay->task) {
    /* The turn under way ends first: one that ends by pausing the task
     * would otherwise pause it again after the join stopped it. */
    g_rec_mutex_lock (&relay->task_lock);
    g_rec_mutex_unlock (&relay->task_lock);
    gst_task_join (relay->task);
    gst_object_unref (relay->task);
    relay->task = NULL;
  }
  g_mutex_lock (&relay->lock);
  relay->stopping = relay->upstream_flushing = relay->awaiting_segment = relay->upstream_eos = FALSE;
  relay->segment_start = 0;
  g_mutex_unlock (&relay->lock);
}
