"""kzplaysdk: recorder recordings in PyAV's shape, over libKZPlaySDK's pull API.

    import kzplaysdk
    with kzplaysdk.open("rec.kz") as container:
        for frame in container.decode(video=0):
            rgb = frame.to_ndarray(format="rgb24")
        for frame in container.frames(format="bgr24", every=25, threads=4):
            cv2.imwrite(f"{frame.number}.png", frame.to_ndarray())
"""
from .container import Container, open
from .decoder import Decoder
from .errors import (DamagedRecording, DecodeError, KZPlayError, NoSound, NotARecording, NotSeekable, ReadError,
                     SeekError)
from .frame import PIXEL_FORMATS, AudioFrame, VideoFrame
from .packet import Packet, PacketKind
from .records import (AudioStream, Damage, DamageCause, Family, Gap, KeyFrame, RecordingInfo, Streams, VideoStream,
                      as_json)
from .stream import Stream

__all__ = ["open", "Container", "Packet", "PacketKind", "VideoFrame", "AudioFrame", "PIXEL_FORMATS", "Stream",
           "Decoder", "RecordingInfo", "KeyFrame", "Damage", "DamageCause", "Gap", "Family", "VideoStream",
           "AudioStream", "Streams", "as_json", "KZPlayError", "NotARecording", "DamagedRecording", "DecodeError",
           "SeekError", "NotSeekable", "ReadError", "NoSound", "__version__"]
__version__ = "0.2.0"
