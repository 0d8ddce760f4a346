#!/usr/bin/perl
# A stand-in adapter for tests. Each run in stream mode plays the file "run-N" (N counts runs
# from 1), else "default", from the folder named by NP_SCENARIO; no file: it exits at once.
# Lines of a run file:  out TEXT | err TEXT | hex HEXBYTES (printed raw, then "\n") |
# big COUNT (a line of COUNT "x") | sleep SECONDS | exit STATUS.
# Send mode appends its arguments to "sends" and exits with the number in "send-status" (or 0).
use strict;
use warnings;
use Time::HiRes ();
my $dir = $ENV{NP_SCENARIO} or die "no NP_SCENARIO\n";
my ($framework, $mode, @rest) = @ARGV;
$| = 1;
binmode STDOUT;
binmode STDERR;
sub slurp { my ($p) = @_; open(my $f, '<:raw', $p) or return undef; local $/; my $t = <$f>; close $f; $t }
if ($mode eq 'send') {
  open(my $s, '>>', "$dir/sends") or die;
  print $s join(' ', $framework, @rest), "\n";
  close $s;
  my $st = slurp("$dir/send-status") // 0;
  exit(0 + $st);
}
die "bad mode $mode\n" if $mode ne 'stream';
open(my $a, '>>', "$dir/args") or die;
print $a join(' ', @ARGV), "\n";
close $a;
my $n = (slurp("$dir/count") // 0) + 1;
open(my $c, '>', "$dir/count") or die;
print $c $n;
close $c;
my $script = slurp("$dir/run-$n") // slurp("$dir/default") // '';
for my $line (split /\n/, $script) {
  my ($op, $arg) = split / /, $line, 2;
  $arg //= '';
  if ($op eq 'out') { print STDOUT "$arg\n"; }
  elsif ($op eq 'err') { print STDERR "$arg\n"; }
  elsif ($op eq 'hex') { print STDOUT pack('H*', $arg), "\n"; }
  elsif ($op eq 'big') { print STDOUT ('x' x $arg), "\n"; }
  elsif ($op eq 'sleep') { Time::HiRes::sleep($arg); }
  elsif ($op eq 'exit') { exit $arg; }
}
exit 0;
