# add_fuzz_target(NAME LIBRARY): NAME_fuzz.cpp, with its inputs in corpus/NAME/, exercises that library of the module.
add_fuzz_target(h264 rtsp_media)
add_fuzz_target(h265 rtsp_media)
add_fuzz_target(rtcp rtsp_rtp)
add_fuzz_target(rtp rtsp_rtp)
add_fuzz_target(text common)
add_fuzz_target(answer rtsp_net)
add_fuzz_target(challenge rtsp_net)
add_fuzz_target(splitter rtsp_net)
