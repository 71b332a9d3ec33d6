// The image library's code, compiled once for the host program. Its decoders
// for other formats fill a file cut short with zeros, so only these are built.
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
// The JPEG decoder leaves parts of its tables and planes unwritten where a
// damaged scan stops early: they read as zeros, never as what memory held.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb_image.h>
#include <stb_image_write.h>
