// A library that stands where libavcodec is looked for and holds none of its calls: a system
// whose libavcodec is broken, or of another build, as the program meets it.
extern "C" int vardel_fake_avcodec() { return 0; }
