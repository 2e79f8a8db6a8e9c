#!/usr/bin/perl
# Reads one message file with a Perl MIME reader and prints what the SMTP tests
# compare, as JSON: {"subject", "from_name", "from_address", "texts": [...],
# "attachments": [{"filename", "sha256", "content_type", "text" for text types}]}. Texts and names are
# Unicode (printed as UTF-8). The reader is the first argument:
#   email-mime   Email::MIME (libemail-mime-perl)
#   mime-tools   MIME::Parser of MIME-tools (libmime-tools-perl)
# Usage: perlmime.pl READER MESSAGE
use strict;
use warnings;
use Digest::SHA qw(sha256_hex);
use Encode qw(decode);
use File::Temp qw(tempdir);
use JSON::PP;

my ($reader, $file) = @ARGV;
die "usage: perlmime.pl email-mime|mime-tools MESSAGE\n" unless $reader && $file;
open(my $fh, '<:raw', $file) or die "cannot read $file: $!\n";
my $raw = do { local $/; <$fh> };
close $fh;

sub header_text {
    my ($value) = @_;
    return undef unless defined $value;
    $value =~ s/\r?\n$//;
    return decode('MIME-Header', $value);
}

sub split_from {
    my ($from) = @_;
    return (undef, undef) unless defined $from;
    if ($from =~ /^\s*(.*?)\s*<([^>]*)>\s*$/s) {
        my ($name, $address) = ($1, $2);
        $name =~ s/^"(.*)"$/$1/s;
        $name =~ s/\\(.)/$1/g;
        return ($name, $address);
    }
    $from =~ s/^\s+|\s+$//g;
    return ('', $from);
}

my %out = (texts => [], attachments => []);

if ($reader eq 'email-mime') {
    require Email::MIME;
    my $mail = Email::MIME->new($raw);
    $out{subject} = $mail->header_str('Subject');
    ($out{from_name}, $out{from_address}) = split_from(scalar $mail->header_str('From'));
    $mail->walk_parts(sub {
        my ($part) = @_;
        return if $part->subparts;
        my $type = lc($part->content_type // 'text/plain');
        $type =~ s/;.*//s;
        my $filename = $part->filename;
        my $disposition = lc($part->header('Content-Disposition') // '');
        if ($type =~ m{^text/} && !defined $filename && $disposition !~ /^attachment/) {
            push @{$out{texts}}, $part->body_str;
        } else {
            my %entry = (filename => $filename, content_type => $type,
                         sha256 => sha256_hex($part->body));
            $entry{text} = $part->body_str if $type =~ m{^text/};
            push @{$out{attachments}}, \%entry;
        }
    });
} elsif ($reader eq 'mime-tools') {
    require MIME::Parser;
    my $parser = MIME::Parser->new;
    my $dir = tempdir(CLEANUP => 1);
    $parser->output_under($dir);
    $parser->decode_headers(0);
    my $entity = $parser->parse_data($raw);
    $out{subject} = header_text($entity->head->get('Subject'));
    ($out{from_name}, $out{from_address}) = split_from(header_text($entity->head->get('From')));
    my @queue = ($entity);
    while (my $part = shift @queue) {
        if ($part->parts) {
            push @queue, $part->parts;
            next;
        }
        my $type = lc($part->effective_type);
        my $filename = $part->head->recommended_filename;
        $filename = decode('MIME-Header', $filename) if defined $filename;
        my $data = $part->bodyhandle ? $part->bodyhandle->as_string : '';
        my $disposition = lc($part->head->mime_attr('content-disposition') // '');
        if ($type =~ m{^text/} && !defined $filename && $disposition ne 'attachment') {
            my $charset = $part->head->mime_attr('content-type.charset') // 'us-ascii';
            push @{$out{texts}}, decode($charset, $data);
        } else {
            my %entry = (filename => $filename, content_type => $type,
                         sha256 => sha256_hex($data));
            if ($type =~ m{^text/}) {
                my $charset = $part->head->mime_attr('content-type.charset') // 'us-ascii';
                $entry{text} = decode($charset, $data);
            }
            push @{$out{attachments}}, \%entry;
        }
    }
} else {
    die "unknown reader $reader\n";
}

print JSON::PP->new->utf8->canonical->encode(\%out), "\n";
