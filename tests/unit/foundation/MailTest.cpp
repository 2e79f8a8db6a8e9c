#include <korvel/Attachment.h>
#include <korvel/Mail.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Korvel {
namespace {

using StringList = Mail::StringList;

TEST(MailRecord, NewRecordHasEmptyListsAndAbsentStrings) {
    const Mail mail;
    for (const auto* list : {&mail.To(), &mail.Cc(), &mail.Bcc()}) {
        ASSERT_TRUE(list->has_value());
        EXPECT_TRUE((*list)->empty());
    }
    ASSERT_TRUE(mail.Attachments().has_value());
    EXPECT_TRUE(mail.Attachments()->empty());
    for (const auto* text : {&mail.Header(), &mail.Body(), &mail.From(), &mail.Subject()}) {
        EXPECT_FALSE(text->has_value());
    }
    EXPECT_EQ(mail.BodyContentType(), tkPlain);
}

TEST(MailRecord, StringPropertiesStoreWhatTheyAreGiven) {
    using Getter = const std::optional<std::string>& (Mail::*)() const;
    using Setter = void (Mail::*)(std::optional<std::string>);
    struct {
        const char* name;
        Getter get;
        Setter set;
    } const properties[] = {{"Header", &Mail::Header, &Mail::SetHeader},
                            {"Body", &Mail::Body, &Mail::SetBody},
                            {"From", &Mail::From, &Mail::SetFrom},
                            {"Subject", &Mail::Subject, &Mail::SetSubject}};
    for (const auto& p : properties) {
        Mail mail;
        (mail.*p.set)("日本語の値");
        EXPECT_EQ((mail.*p.get)(), "日本語の値") << p.name;
        (mail.*p.set)("");
        EXPECT_EQ((mail.*p.get)(), "") << p.name;
        (mail.*p.set)(std::nullopt);
        EXPECT_FALSE((mail.*p.get)().has_value()) << p.name;
    }
}

TEST(MailRecord, ListPropertiesStoreAbsentListsAndHandOutTheStoredList) {
    using Getter = std::optional<StringList>& (Mail::*)();
    using Setter = void (Mail::*)(std::optional<StringList>);
    struct {
        const char* name;
        Getter get;
        Setter set;
    } const properties[] = {{"To", &Mail::To, &Mail::SetTo},
                            {"Cc", &Mail::Cc, &Mail::SetCc},
                            {"Bcc", &Mail::Bcc, &Mail::SetBcc}};
    for (const auto& p : properties) {
        Mail mail;
        (mail.*p.set)(std::nullopt);
        EXPECT_FALSE((mail.*p.get)().has_value()) << p.name;
        (mail.*p.set)(StringList{"a@example.jp", "b@example.jp"});
        // Changing the returned list changes the record.
        (mail.*p.get)()->push_back("c@example.jp");
        EXPECT_EQ((mail.*p.get)(), (StringList{"a@example.jp", "b@example.jp", "c@example.jp"}))
            << p.name;
        (mail.*p.get)() = std::nullopt;
        EXPECT_FALSE((mail.*p.get)().has_value()) << p.name;
    }
}

TEST(MailRecord, AttachmentsAreSharedRecords) {
    Mail mail;
    auto attachment = std::make_shared<Attachment>();
    mail.Attachments()->push_back(attachment);
    mail.Attachments()->push_back(nullptr);
    attachment->SetFileName("/tmp/a.txt");
    ASSERT_EQ(mail.Attachments()->size(), 2U);
    EXPECT_EQ(mail.Attachments()->at(0)->FileName(), "/tmp/a.txt");
    EXPECT_EQ(mail.Attachments()->at(1), nullptr);
    mail.SetAttachments(std::nullopt);
    EXPECT_FALSE(mail.Attachments().has_value());
}

TEST(MailRecord, GetHeaderItemIsAlwaysAbsent) {
    Mail mail;
    mail.SetHeader("Subject: hello\r\nFrom: a@example.jp\r\n");
    for (const char* name : {"Subject", "From", "", "X-Unknown"}) {
        EXPECT_FALSE(mail.GetHeaderItem(name).has_value()) << name;
    }
}

TEST(MailRecord, BodyContentTypeAndDispose) {
    Mail mail;
    mail.SetBodyContentType(tkHtml);
    EXPECT_EQ(mail.BodyContentType(), tkHtml);
    mail.SetSubject("s");
    mail.Dispose();
    EXPECT_EQ(mail.Subject(), "s");
    mail.SetBody("still usable");
    EXPECT_EQ(mail.Body(), "still usable");
}

TEST(AttachmentRecord, EveryPropertyStartsAbsentAndStoresWhatItIsGiven) {
    using Getter = const std::optional<std::string>& (Attachment::*)() const;
    using Setter = void (Attachment::*)(std::optional<std::string>);
    struct {
        const char* name;
        Getter get;
        Setter set;
    } const properties[] = {
        {"FileName", &Attachment::FileName, &Attachment::SetFileName},
        {"ContentType", &Attachment::ContentType, &Attachment::SetContentType},
        {"ContentTransferEncoding", &Attachment::ContentTransferEncoding,
         &Attachment::SetContentTransferEncoding},
        {"ContentDescription", &Attachment::ContentDescription, &Attachment::SetContentDescription},
        {"ContentDisposition", &Attachment::ContentDisposition, &Attachment::SetContentDisposition},
    };
    for (const auto& p : properties) {
        Attachment attachment;
        EXPECT_FALSE((attachment.*p.get)().has_value()) << p.name;
        (attachment.*p.set)("value");
        EXPECT_EQ((attachment.*p.get)(), "value") << p.name;
        (attachment.*p.set)("");
        EXPECT_EQ((attachment.*p.get)(), "") << p.name;
        (attachment.*p.set)(std::nullopt);
        EXPECT_FALSE((attachment.*p.get)().has_value()) << p.name;
        // The five properties are independent of each other.
        (attachment.*p.set)(p.name);
        for (const auto& other : properties) {
            if (&other != &p) {
                EXPECT_FALSE((attachment.*other.get)().has_value())
                    << p.name << " / " << other.name;
            }
        }
    }
}

}  // namespace
}  // namespace Korvel
