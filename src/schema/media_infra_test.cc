// The media records of the data API protocol, the API server's media request and response
// records and the storage request classes, as compiled into the program. The program carries
// these only inside the upload request and response of the agent-proxy API, so what matters is
// that they encode, decode and annotate exactly as their peers expect: the shape of each file,
// the defaults, closed against open enums, required fields and the data-policy annotations the
// telemetry sanitizer reads.

#include <cstdint>
#include <ostream>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/wire_format_lite.h>

#include "apiserving/proto/media.pb.h"
#include "corrindel2/public/request_class.pb.h"
#include "fenwade/calvey/proto/data.pb.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "logs/proto/logs_annotations/logs_annotations.pb.h"
#include "net/base/qos.pb.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;
using WFL = pb::internal::WireFormatLite;

struct FileShape {
  int messages = 0;     // top-level
  int enums = 0;        // top-level
  int nested_enums = 0;
  int map_entries = 0;
  int extensions = 0;
  int fields = 0;
  int semantic = 0;     // fields with (morvish.semantic_type)
  int enum_values = 0;  // over every enum of the file

  bool operator==(const FileShape&) const = default;
};

void PrintTo(const FileShape& s, std::ostream* os) {
  *os << "{messages " << s.messages << ", enums " << s.enums << ", nested enums "
      << s.nested_enums << ", maps " << s.map_entries << ", extensions " << s.extensions
      << ", fields " << s.fields << ", semantic " << s.semantic << ", enum values "
      << s.enum_values << "}";
}

void AddMessage(const pb::Descriptor* d, FileShape& s) {
  if (d->options().map_entry()) {
    ++s.map_entries;
    return;
  }
  s.fields += d->field_count();
  for (int i = 0; i < d->field_count(); ++i) {
    if (d->field(i)->options().HasExtension(morvish::semantic_type)) ++s.semantic;
  }
  for (int i = 0; i < d->enum_type_count(); ++i) {
    ++s.nested_enums;
    s.enum_values += d->enum_type(i)->value_count();
  }
  for (int i = 0; i < d->nested_type_count(); ++i) AddMessage(d->nested_type(i), s);
}

FileShape ShapeOf(const pb::FileDescriptor* f) {
  FileShape s;
  s.messages = f->message_type_count();
  s.enums = f->enum_type_count();
  s.extensions = f->extension_count();
  for (int i = 0; i < f->enum_type_count(); ++i) s.enum_values += f->enum_type(i)->value_count();
  for (int i = 0; i < f->message_type_count(); ++i) AddMessage(f->message_type(i), s);
  return s;
}

TEST(MediaInfraSchema, FileShapes) {
  struct Case {
    const char* file;
    FileShape want;
  };
  const Case cases[] = {
      // Media.ReferenceType has 13 values, CompositeMedia.ReferenceType 5.
      {"fenwade/calvey/proto/data.proto",
       {.messages = 11, .nested_enums = 2, .fields = 74, .semantic = 10, .enum_values = 18}},
      {"apiserving/proto/media.proto",
       {.messages = 2, .nested_enums = 1, .fields = 22, .semantic = 3, .enum_values = 5}},
      {"corrindel2/public/request_class.proto", {.enums = 1, .enum_values = 4}},
      {"net/base/qos.proto", {.messages = 1, .enums = 1, .fields = 1, .enum_values = 12}},
  };
  for (const Case& c : cases) {
    const pb::FileDescriptor* f = pb::DescriptorPool::generated_pool()->FindFileByName(c.file);
    ASSERT_NE(f, nullptr) << c.file;
    EXPECT_EQ(ShapeOf(f), c.want) << c.file;
  }

  // Declaration order is part of the file: numbers 30 and 31 come before 27.
  const pb::Descriptor* media = fenwade::Media::descriptor();
  EXPECT_EQ(media->field(27)->name(), "sha512_hash");
  EXPECT_EQ(media->field(28)->name(), "is_potential_retry");
  EXPECT_EQ(fenwade::ContentTypeInfo::descriptor()->index(), 10);
  EXPECT_TRUE(fenwade::DownloadParameters::descriptor()->IsReservedNumber(3));
  EXPECT_EQ(corrindel2::RequestClass_descriptor()->file()->syntax(),
            pb::FileDescriptor::SYNTAX_PROTO3);
}

TEST(MediaInfraSchema, AnnotationsReadByReflection) {
  struct Case {
    const pb::Descriptor* message;
    const char* field;
    morvish::SemanticType type;  // ST_NOT_SPECIFIED: the option is absent
    bool encrypted;
  };
  const Case cases[] = {
      {fenwade::Media::descriptor(), "filename", morvish::ST_USER_CONTENT, false},
      {fenwade::Media::descriptor(), "crc32c_hash", morvish::ST_USER_CONTENT, true},
      {fenwade::Media::descriptor(), "sha512_hash", morvish::ST_USER_CONTENT, true},
      {fenwade::Media::descriptor(), "path", morvish::ST_NOT_SPECIFIED, false},
      // The hashes of a composite piece are deliberately unannotated.
      {fenwade::CompositeMedia::descriptor(), "md5_hash", morvish::ST_NOT_SPECIFIED, false},
      {fenwade::ObjectId::descriptor(), "object_name", morvish::ST_USER_CONTENT, false},
      {fenwade::ObjectId::descriptor(), "bucket_name", morvish::ST_NOT_SPECIFIED, false},
      {fenwade::ContentTypeInfo::descriptor(), "from_file_name", morvish::ST_NOT_SPECIFIED, false},
      {apiserving::MediaRequestInfo::descriptor(), "request_id", morvish::ST_SESSION_ID, false},
      {apiserving::MediaRequestInfo::descriptor(), "request_received_params_serving_info",
       morvish::ST_LOCATION, false},
      {apiserving::MediaRequestInfo::descriptor(), "physical_headers",
       morvish::ST_CONTENT_DEPENDENT, false},
  };
  for (const Case& c : cases) {
    const pb::FieldDescriptor* f = c.message->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    const pb::FieldOptions& o = f->options();
    EXPECT_EQ(o.HasExtension(morvish::semantic_type), c.type != morvish::ST_NOT_SPECIFIED)
        << f->full_name();
    EXPECT_EQ(o.GetExtension(morvish::semantic_type), c.type) << f->full_name();
    EXPECT_EQ(o.HasExtension(morvish::qualifier), c.encrypted) << f->full_name();
    EXPECT_EQ(o.GetExtension(morvish::qualifier).is_encrypted(), c.encrypted) << f->full_name();
  }

  const pb::FieldDescriptor* blob_ref = fenwade::Media::descriptor()->FindFieldByName("blob_ref");
  EXPECT_TRUE(blob_ref->options().deprecated());

  EXPECT_EQ(fenwade::Media::descriptor()->file()->options().GetExtension(
                morvish::file_vetting_status),
            "latest");
  EXPECT_TRUE(corrindel2::RequestClass_descriptor()->file()->options().GetExtension(
      logs_proto::file_not_used_for_logging_except_enums));
}

TEST(MediaInfraSchema, DefaultsOfAbsentFields) {
  const fenwade::Media media;
  EXPECT_EQ(media.reference_type(), fenwade::Media::PATH);
  EXPECT_TRUE(media.is_potential_retry());
  EXPECT_FALSE(media.hash_verified());
  EXPECT_EQ(fenwade::CompositeMedia().reference_type(), fenwade::CompositeMedia::PATH);
  EXPECT_EQ(apiserving::MediaRequestInfo().notification_type(),
            apiserving::MediaRequestInfo::START);
  const apiserving::MediaResponseInfo response;
  EXPECT_EQ(response.traffic_class_field(), net_base::qos::BE1);
  EXPECT_EQ(response.request_class(), corrindel2::UNKNOWN_REQUEST_CLASS);
  EXPECT_EQ(net_base::qos::TrafficClassValue().value(), net_base::qos::BE1);

  // Only is_potential_retry is declared true; an empty record must not send it.
  EXPECT_FALSE(media.has_is_potential_retry());
  EXPECT_EQ(media.ByteSizeLong(), 0u);
}

std::string VarintField(int number, uint64_t value) {
  std::string out;
  {
    pb::io::StringOutputStream raw(&out);
    pb::io::CodedOutputStream os(&raw);
    os.WriteTag(WFL::MakeTag(number, WFL::WIRETYPE_VARINT));
    os.WriteVarint64(value);
  }
  return out;
}

// Closed enums keep an undeclared number out of the field but hand it back on the wire, so a
// record relayed through the program reaches its peer unchanged.
TEST(MediaInfraSchema, UndeclaredNumbersOfClosedEnumsSurviveARoundTrip) {
  struct Case {
    const char* name;
    pb::Message* msg;
    const char* field;
    int number;
  };
  fenwade::Media media;
  fenwade::CompositeMedia composite;
  apiserving::MediaRequestInfo request;
  apiserving::MediaResponseInfo response;
  net_base::qos::TrafficClassValue traffic;
  request.set_request_id("r");
  const Case cases[] = {
      {"zero is not a reference type", &media, "reference_type", 0},
      {"past the last reference type", &composite, "reference_type", 6},
      {"zero is not a notification", &request, "notification_type", 0},
      {"unknown traffic class", &response, "traffic_class_field", 12},
      {"unknown wrapped traffic class", &traffic, "value", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pb::FieldDescriptor* f = c.msg->GetDescriptor()->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr);
    const std::string wire = VarintField(f->number(), c.number);
    ASSERT_TRUE(c.msg->MergeFromString(wire));
    const pb::Reflection* r = c.msg->GetReflection();
    EXPECT_FALSE(r->HasField(*c.msg, f));
    EXPECT_EQ(r->GetEnum(*c.msg, f), f->default_value_enum());
    const pb::UnknownFieldSet& unknown = r->GetUnknownFields(*c.msg);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), f->number());
    EXPECT_EQ(unknown.field(0).varint(), static_cast<uint64_t>(c.number));
    EXPECT_THAT(c.msg->SerializeAsString(), ::testing::HasSubstr(wire));
  }
}

// The request class enum is open. This protobuf runtime decides openness by the syntax of the
// file that holds the field, not of the enum, so in the proto2 response record an undeclared
// class is kept among the unknown fields: still relayed unchanged, but it reads as
// UNKNOWN_REQUEST_CLASS rather than as its number.
TEST(MediaInfraSchema, UndeclaredRequestClassIsRelayedUnchanged) {
  const std::string wire = VarintField(8, 7);
  apiserving::MediaResponseInfo response;
  ASSERT_TRUE(response.ParseFromString(wire));
  EXPECT_EQ(response.SerializeAsString(), wire);
}

TEST(MediaInfraSchema, RequiredFieldsMakeTheirHoldersIncomplete) {
  fenwade::Media media;
  media.add_composite_media()->mutable_object_id()->set_bucket_name("b");
  EXPECT_FALSE(media.IsInitialized());
  EXPECT_THAT(media.InitializationErrorString(),
              ::testing::HasSubstr("composite_media[0].object_id.object_name"));
  // Serialising an incomplete record is a checked programming error in this runtime, so only
  // the partial form is exercised here.
  std::string partial;
  ASSERT_TRUE(media.SerializePartialToString(&partial));
  fenwade::Media back;
  EXPECT_FALSE(back.ParseFromString(partial));
  EXPECT_TRUE(back.ParsePartialFromString(partial));

  media.mutable_composite_media(0)->mutable_object_id()->set_object_name("o");
  media.mutable_diff_download_response();
  EXPECT_THAT(media.InitializationErrorString(),
              ::testing::HasSubstr("diff_download_response.object_location"));
  media.mutable_diff_download_response()->mutable_object_location();
  EXPECT_TRUE(media.IsInitialized());

  apiserving::MediaRequestInfo request;
  request.set_current_bytes(10);
  EXPECT_EQ(request.InitializationErrorString(), "request_id");
  apiserving::MediaRequestInfo parsed;
  EXPECT_FALSE(parsed.ParseFromString(request.SerializePartialAsString()));
}

TEST(MediaInfraSchema, Crc32cIsFixed32OnTheWire) {
  fenwade::Media media;
  media.set_crc32c_hash(0x01020304u);
  // Tag (24 << 3 | 5) as a two-byte varint, then the value little-endian.
  EXPECT_EQ(media.SerializeAsString(), std::string("\xc5\x01\x04\x03\x02\x01", 6));
}

TEST(MediaInfraSchema, TextFormatNamesNestedValues) {
  apiserving::MediaResponseInfo response;
  response.set_request_class(corrindel2::BEST_EFFORT);
  response.mutable_media_for_diff()->set_reference_type(fenwade::Media::DIFF_UPLOAD_REQUEST);
  std::string text;
  ASSERT_TRUE(pb::TextFormat::PrintToString(response, &text));
  EXPECT_THAT(text, ::testing::HasSubstr("reference_type: DIFF_UPLOAD_REQUEST"));
  EXPECT_THAT(text, ::testing::HasSubstr("request_class: BEST_EFFORT"));
  apiserving::MediaResponseInfo back;
  ASSERT_TRUE(pb::TextFormat::ParseFromString(text, &back));
  EXPECT_EQ(back.SerializeAsString(), response.SerializeAsString());
}

}  // namespace
}  // namespace hov::schema
