/* kzvideodec: the recorders' video frames to pictures, through the library's
 * standalone decoder. */
#ifndef KZVIDEODEC_H
#define KZVIDEODEC_H

#include <gst/gst.h>
#include <gst/video/video.h>

#include "KZPlaySDK.h"

G_BEGIN_DECLS

#define GST_TYPE_KZ_VIDEO_DEC (gst_kz_video_dec_get_type ())
G_DECLARE_FINAL_TYPE (GstKzVideoDec, gst_kz_video_dec, GST, KZ_VIDEO_DEC, GstVideoDecoder)

G_END_DECLS

#endif
