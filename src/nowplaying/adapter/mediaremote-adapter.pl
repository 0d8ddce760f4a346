#!/usr/bin/perl
# The now-playing adapter of this platform: reads the desktop's media players (MPRIS over D-Bus,
# through playerctl) and prints what plays as JSON lines; sends play/pause, next and previous.
#
#   perl mediaremote-adapter.pl FRAMEWORK stream [--micros] [--debounce=MS]
#   perl mediaremote-adapter.pl FRAMEWORK send N      (2 play/pause, 4 next, 5 previous)
#
# Stream messages: {"type":"data","diff":BOOL,"payload":{...}}, one per line. The first holds the
# whole state ("diff" false); later ones only the keys that changed, removed keys as null. Keys:
# title, artist, playing, durationMicros, elapsedTimeMicros, timestampEpochMicros, playbackRate,
# bundleIdentifier, artworkData (the cover image in base64). Core modules only.
use strict;
use warnings;
use Encode ();
use IO::Select ();
use IO::Socket::UNIX ();
use JSON::PP ();
use MIME::Base64 ();
use Time::HiRes ();

my $SEP = "\x1f";
my $ART_MAX = 16 * 1024 * 1024;    # cover files larger than this are left out
my $LINE_MAX = 1024 * 1024;        # longer lines from playerctl are dropped

# Player names (MPRIS bus name suffixes) and the bundle identifiers the program knows them by.
my %BUNDLE = (
  'mpv'           => 'io.mpv',
  'vlc'           => 'org.videolan.vlc',
  'spotify'       => 'com.spotify.client',
  'firefox'       => 'org.mozilla.firefox',
  'chromium'      => 'com.google.Chrome',
  'chrome'        => 'com.google.Chrome',
  'google-chrome' => 'com.google.Chrome',
  'brave'         => 'com.brave.Browser',
  'edge'          => 'com.microsoft.edgemac',
  'msedge'        => 'com.microsoft.edgemac',
  'opera'         => 'com.operasoftware.Opera',
  'tidal-hifi'    => 'com.tidal.desktop',
  'deezer'        => 'com.deezer.deezer-desktop',
  'soundcloud'    => 'com.soundcloud.desktop',
  'amazon-music'  => 'com.amazon.music',
);

my %SEND = (2 => 'play-pause', 4 => 'next', 5 => 'previous');

sub usage {
  print STDERR "usage: mediaremote-adapter.pl FRAMEWORK (stream [--micros] [--debounce=MS] | send N)\n";
  exit 2;
}

usage() if @ARGV < 2;
my ($framework, $mode, @opts) = @ARGV;
if ($mode eq 'send') {
  my $n = $opts[0] // '';
  my $cmd = ($n =~ /^\d+$/) ? $SEND{$n} : undef;
  if (!defined $cmd) {
    print STDERR "unknown command: $n\n";
    exit 2;
  }
  exec { 'playerctl' } 'playerctl', $cmd or do {
    print STDERR "playerctl: $!\n";
    exit 127;
  };
}
usage() if $mode ne 'stream';

my $debounce = 0.15;
for my $o (@opts) {
  if ($o =~ /^--debounce=(\d+)$/) { $debounce = $1 / 1000; }
}

binmode STDOUT;
$| = 1;
my $json = JSON::PP->new->utf8->canonical;

sub now_micros { int(Time::HiRes::time() * 1_000_000) }
sub text { Encode::decode('UTF-8', $_[0]) }

sub bundle_id {
  my ($name) = @_;
  return $BUNDLE{$name} if exists $BUNDLE{$name};
  return 'org.mpris.MediaPlayer2.' . $name;
}

my ($art_url, $art_data) = ('', undef);
sub artwork {
  my ($url) = @_;
  return $art_data if $url eq $art_url;
  $art_url = $url;
  $art_data = undef;
  if ($url =~ m{^file://(/.*)$}) {
    (my $path = $1) =~ s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge;
    if (-f $path && -s _ <= $ART_MAX && open(my $fh, '<:raw', $path)) {
      local $/;
      my $bytes = <$fh>;
      close $fh;
      $art_data = MIME::Base64::encode_base64($bytes, '') if defined $bytes && length $bytes;
    }
  } elsif ($url =~ m{^data:[^,]*;base64,(.+)$}s) {
    $art_data = $1 if length($1) <= $ART_MAX * 2;
  }
  return $art_data;
}

# One line of playerctl's output as a payload (an empty payload when no player answers).
sub payload_of {
  my ($line) = @_;
  my @f = split /$SEP/, $line, -1;
  return {} if @f < 7;
  my ($name, $status, $title, $artist, $length, $position, $url) = @f;
  my $playing = $status eq 'Playing';
  my %p = (
    title            => text($title),
    playing          => $playing ? JSON::PP::true : JSON::PP::false,
    playbackRate     => $playing ? 1 : 0,
    bundleIdentifier => bundle_id($name),
    timestampEpochMicros => now_micros(),
  );
  $p{artist} = text($artist) if length $artist;
  $p{durationMicros} = 0 + $length if $length =~ /^\d+$/ && $length > 0;
  $p{elapsedTimeMicros} = 0 + $position if $position =~ /^\d+$/;
  my $art = artwork($url);
  $p{artworkData} = $art if defined $art;
  return \%p;
}

my $sent;    # the payload last printed

sub same {
  my ($a, $b) = @_;
  return 0 if defined($a) != defined($b);
  return 1 if !defined $a;
  return $$a == $$b if JSON::PP::is_bool($a) && JSON::PP::is_bool($b);
  return "$a" eq "$b";
}

# Whether `p` only moves the position on as the last printed state foretold.
sub only_time_passed {
  my ($p) = @_;
  return 0 if !$sent;
  my %keys = map { $_ => 1 } keys %$p, keys %$sent;
  for my $k (keys %keys) {
    next if $k eq 'elapsedTimeMicros' || $k eq 'timestampEpochMicros';
    return 0 if !same($p->{$k}, $sent->{$k});
  }
  return 1 if !defined $p->{elapsedTimeMicros} && !defined $sent->{elapsedTimeMicros};
  return 0 if !defined $p->{elapsedTimeMicros} || !defined $sent->{elapsedTimeMicros};
  my $rate = $sent->{playing} ? 1 : 0;
  my $expected = $sent->{elapsedTimeMicros}
    + $rate * ($p->{timestampEpochMicros} - $sent->{timestampEpochMicros});
  return abs($p->{elapsedTimeMicros} - $expected) < 1_500_000;
}

sub publish {
  my ($p) = @_;
  return if only_time_passed($p);
  my $msg;
  if (!$sent) {
    $msg = { type => 'data', diff => JSON::PP::false, payload => $p };
  } else {
    my %diff;
    for my $k (keys %$p) { $diff{$k} = $p->{$k} if !same($p->{$k}, $sent->{$k}); }
    for my $k (keys %$sent) { $diff{$k} = undef if !exists $p->{$k}; }
    return if !%diff;
    $msg = { type => 'data', diff => JSON::PP::true, payload => \%diff };
  }
  print $json->encode($msg), "\n";
  $sent = $p;
}

# Whether the session bus named by DBUS_SESSION_BUS_ADDRESS answers (playerctl would wait for one
# that does not exist). Without an address playerctl finds or fails the bus on its own.
sub bus_reachable {
  my $address = $ENV{DBUS_SESSION_BUS_ADDRESS} // '';
  return 1 if $address eq '';
  for my $entry (split /;/, $address) {
    my ($transport, $params) = split /:/, $entry, 2;
    return 1 if !defined $params || $transport ne 'unix';
    my %kv = map { my ($k, $v) = split /=/, $_, 2; ($k => $v // '') } split /,/, $params;
    my $path;
    if (defined $kv{path}) { $path = $kv{path}; }
    elsif (defined $kv{abstract}) { $path = "\0" . $kv{abstract}; }
    else { return 1; }
    $path =~ s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge;
    my $socket = IO::Socket::UNIX->new(Type => IO::Socket::UNIX::SOCK_STREAM(), Peer => $path);
    if ($socket) { close $socket; return 1; }
  }
  return 0;
}

if (!bus_reachable()) {
  print STDERR "no D-Bus session bus at $ENV{DBUS_SESSION_BUS_ADDRESS}\n";
  exit 1;
}

my $format = join $SEP, '{{playerName}}', '{{status}}', '{{xesam:title}}', '{{xesam:artist}}',
  '{{mpris:length}}', '{{position}}', '{{mpris:artUrl}}';
my $pid = open(my $in, '-|', 'playerctl', '--follow', 'metadata', '--format', $format);
if (!$pid) {
  print STDERR "playerctl: $!\n";
  exit 127;
}
binmode $in;
# The program that started us may end without stopping us: leave with it, and take playerctl along.
my $parent = getppid();
sub leave { kill 'TERM', $pid; exit($_[0]); }
$SIG{TERM} = $SIG{INT} = $SIG{HUP} = sub { leave(0) };
$SIG{PIPE} = sub { leave(0) };
my $select = IO::Select->new($in);
my $buf = '';
my ($pending, $deadline);
while (1) {
  my $wait = defined $deadline ? $deadline - Time::HiRes::time() : 5;
  $wait = 0 if $wait < 0;
  if (!$select->can_read($wait)) {
    leave(0) if getppid() != $parent;
    next if !defined $deadline || Time::HiRes::time() < $deadline;
    publish(payload_of($pending));
    ($pending, $deadline) = (undef, undef);
    next;
  }
  my $got = sysread($in, $buf, 65536, length $buf);
  last if !$got;
  while ((my $i = index($buf, "\n")) >= 0) {
    my $line = substr($buf, 0, $i);
    substr($buf, 0, $i + 1) = '';
    $pending = $line;
    $deadline //= Time::HiRes::time() + $debounce;
  }
  $buf = '' if length $buf > $LINE_MAX;
}
publish(payload_of($pending)) if defined $pending;
close $in;
my $status = $? >> 8;
print STDERR "playerctl ended with status $status\n" if $status;
exit($status || 1);
