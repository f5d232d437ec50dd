#include "kzoutput.h"

#include <gst/base/gstdataqueue.h>

/* Enough for an encoder's look-ahead on the other branch. */
#define KZ_OUTPUT_MAX_ITEMS 400
#define KZ_OUTPUT_MAX_TIME (8 * GST_SECOND)

struct _KzOutput {
  GstPad *pad;                  /* not owned */
  GstDataQueue *queue;
  gint flow;                    /* atomic GstFlowReturn of the last push */
};

static gboolean
check_full (GstDataQueue * queue, guint visible, guint bytes, guint64 time, gpointer data)
{
  (void) queue;
  (void) bytes;
  (void) data;
  return visible >= KZ_OUTPUT_MAX_ITEMS || time >= KZ_OUTPUT_MAX_TIME;
}

static void
free_item (gpointer data)
{
  GstDataQueueItem *item = data;
  if (item->object)
    gst_mini_object_unref (item->object);
  g_free (item);
}

static void
task (gpointer data)
{
  KzOutput *out = data;
  GstDataQueueItem *item = NULL;
  if (!gst_data_queue_pop (out->queue, &item)) {
    gst_pad_pause_task (out->pad);
    return;
  }
  GstMiniObject *object = item->object;
  item->object = NULL;
  free_item (item);
  if (GST_IS_EVENT (object)) {
    gst_pad_push_event (out->pad, GST_EVENT (object));
    return;
  }
  GstFlowReturn ret = gst_pad_push (out->pad, GST_BUFFER (object));
  g_atomic_int_set (&out->flow, ret);
  if (ret == GST_FLOW_FLUSHING)
    gst_pad_pause_task (out->pad);
}

static gboolean
activate_mode (GstPad * pad, GstObject * parent, GstPadMode mode, gboolean active)
{
  (void) parent;
  KzOutput *out = kz_output_of (pad);
  if (mode != GST_PAD_MODE_PUSH || !out)
    return FALSE;
  if (active) {
    gst_data_queue_set_flushing (out->queue, FALSE);
    g_atomic_int_set (&out->flow, GST_FLOW_OK);
    return gst_pad_start_task (pad, task, out, NULL);
  }
  gst_data_queue_set_flushing (out->queue, TRUE);
  gboolean ok = gst_pad_stop_task (pad);
  gst_data_queue_flush (out->queue);
  return ok;
}

KzOutput *
kz_output_attach (GstPad * pad)
{
  KzOutput *out = g_new0 (KzOutput, 1);
  out->pad = pad;
  out->queue = gst_data_queue_new (check_full, NULL, NULL, NULL);
  gst_data_queue_set_flushing (out->queue, TRUE);
  gst_pad_set_element_private (pad, out);
  gst_pad_set_activatemode_function (pad, activate_mode);
  return out;
}

KzOutput *
kz_output_of (GstPad * pad)
{
  return pad ? gst_pad_get_element_private (pad) : NULL;
}

void
kz_output_free (KzOutput * out)
{
  if (!out)
    return;
  gst_data_queue_set_flushing (out->queue, TRUE);
  gst_data_queue_flush (out->queue);
  g_object_unref (out->queue);
  g_free (out);
}

GstFlowReturn
kz_output_push (KzOutput * out, GstMiniObject * object)
{
  GstDataQueueItem *item = g_new0 (GstDataQueueItem, 1);
  item->object = object;
  item->destroy = free_item;
  item->visible = GST_IS_BUFFER (object);
  item->size = item->visible ? (guint) gst_buffer_get_size (GST_BUFFER (object)) : 0;
  item->duration = item->visible && GST_BUFFER_DURATION_IS_VALID (GST_BUFFER (object))
      ? GST_BUFFER_DURATION (GST_BUFFER (object)) : 0;
  if (!gst_data_queue_push (out->queue, item)) {
    free_item (item);
    return GST_FLOW_FLUSHING;
  }
  return kz_output_flow (out);
}

void
kz_output_flush_start (KzOutput * out)
{
  gst_data_queue_set_flushing (out->queue, TRUE);
  gst_pad_pause_task (out->pad);
}

void
kz_output_flush_stop (KzOutput * out)
{
  gst_data_queue_flush (out->queue);
  gst_data_queue_set_flushing (out->queue, FALSE);
  g_atomic_int_set (&out->flow, GST_FLOW_OK);
  gst_pad_start_task (out->pad, task, out, NULL);
}

void
kz_output_set_flushing (KzOutput * out)
{
  gst_data_queue_set_flushing (out->queue, TRUE);
}

GstFlowReturn
kz_output_flow (KzOutput * out)
{
  return (GstFlowReturn) g_atomic_int_get (&out->flow);
}
